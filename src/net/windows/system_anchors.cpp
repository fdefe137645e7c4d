#include "net/system_anchors.hpp"

// The certificate store's header needs the Windows types declared first.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
// clang-format on

#include "core/handle.hpp"

namespace parvel::net {

bool add_system_anchors(X509_STORE* store) {
    HCERTSTORE root = ::CertOpenSystemStoreW(0, L"ROOT");
    if (root == nullptr) {
        return false;
    }
    for (PCCERT_CONTEXT c = ::CertEnumCertificatesInStore(root, nullptr); c != nullptr;
         c = ::CertEnumCertificatesInStore(root, c)) {
        const unsigned char* der = c->pbCertEncoded;
        const core::Handle<X509*, X509_free> cert(
            d2i_X509(nullptr, &der, static_cast<long>(c->cbCertEncoded)));
        // One the parser refuses is left out; a duplicate of one added already is no error.
        if (cert) {
            (void)X509_STORE_add_cert(store, cert.get());
        }
    }
    ::CertCloseStore(root, 0);
    return true;
}

} // namespace parvel::net
