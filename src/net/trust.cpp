#include "net/trust.hpp"

#include <fstream>
#include <sstream>

#include <openssl/bio.h>
#include <openssl/pem.h>

#include "net/system_anchors.hpp"

namespace parvel::net {
namespace {

// Adds every certificate of the PEM file to `store`.
std::expected<void, std::string> add_pem_file(X509_STORE* store, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::unexpected("cannot read the CA file " + path);
    }
    std::ostringstream text;
    text << in.rdbuf();
    const std::string pem = text.str();
    const core::Handle<BIO*, BIO_free> bio(
        BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    std::size_t added = 0;
    while (bio) {
        const core::Handle<X509*, X509_free> cert(
            PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        if (!cert) {
            break;
        }
        // A duplicate of a system anchor is not an error worth failing start-up for.
        (void)X509_STORE_add_cert(store, cert.get());
        ++added;
    }
    if (added == 0) {
        return std::unexpected("the CA file " + path + " holds no certificate");
    }
    return {};
}

} // namespace

std::expected<std::shared_ptr<const TrustStore>, std::string>
TrustStore::load(const std::string& extra_ca_file) {
    X509StoreHandle store(X509_STORE_new());
    if (!store) {
        return std::unexpected(std::string("cannot make a certificate store"));
    }
    if (!extra_ca_file.empty()) {
        if (auto added = add_pem_file(store.get(), extra_ca_file); !added) {
            return std::unexpected(added.error());
        }
    }
    return std::make_shared<const TrustStore>(std::move(store));
}

bool TrustStore::ready() const {
    std::call_once(system_once_, [this] { system_loaded_ = add_system_anchors(store_.get()); });
    return system_loaded_;
}

bool TrustStore::attach(SSL_CTX* context) const {
    // The context takes over one reference; ours stays with the store.
    if (!context || X509_STORE_up_ref(store_.get()) != 1) {
        return false;
    }
    SSL_CTX_set_cert_store(context, store_.get());
    return true;
}

} // namespace parvel::net
