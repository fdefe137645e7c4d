#pragma once

// The certificates every TLS connection of the network bridge is verified against: the
// system's store and, for loopback test servers, the anchors of one extra PEM file. Read once
// at start-up and shared by every connection of both bridges.

#include <expected>
#include <memory>
#include <string>

#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace parvel::net {

struct X509StoreDeleter {
    void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
using X509StoreHandle = std::unique_ptr<X509_STORE, X509StoreDeleter>;

class TrustStore {
public:
    // `extra_ca_file` empty for none; a file that cannot be read or holds no certificate is an
    // error, since a test server behind it could not be reached.
    [[nodiscard]] static std::expected<std::shared_ptr<const TrustStore>, std::string>
    load(const std::string& extra_ca_file);

    // Makes `context` verify peers against this store (shared, not copied). False when the
    // store cannot be shared.
    [[nodiscard]] bool attach(SSL_CTX* context) const;

    [[nodiscard]] X509_STORE* get() const { return store_.get(); }

    explicit TrustStore(X509StoreHandle store) : store_(std::move(store)) {}

private:
    X509StoreHandle store_;
};

} // namespace parvel::net
