#pragma once

// The certificates every TLS connection of the network bridge is verified against: the
// system's store and, for loopback test servers, the anchors of one extra PEM file. Read once
// and shared by every connection of both bridges.

#include <expected>
#include <memory>
#include <mutex>
#include <string>

#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "core/handle.hpp"

namespace parvel::net {

using X509StoreHandle = core::Handle<X509_STORE*, X509_STORE_free>;

class TrustStore {
public:
    // Reads the extra file now: one that cannot be read or holds no certificate is an error,
    // since a test server behind it could not be reached. `extra_ca_file` empty for none. The
    // system's bundle waits for the first connection (see ready()).
    [[nodiscard]] static std::expected<std::shared_ptr<const TrustStore>, std::string>
    load(const std::string& extra_ca_file);

    // Reads the system's bundle into the store on the first call, from whichever thread makes
    // the first connection; later calls answer at once. Parsing the bundle costs tens of
    // milliseconds and over a megabyte, which a window that makes no connection never pays.
    // Every connection calls it before its handshake; false when the bundle cannot be loaded.
    [[nodiscard]] bool ready() const;

    // Makes `context` verify peers against this store (shared, not copied). False when the
    // store cannot be shared.
    [[nodiscard]] bool attach(SSL_CTX* context) const;

    [[nodiscard]] X509_STORE* get() const { return store_.get(); }

    explicit TrustStore(X509StoreHandle store) : store_(std::move(store)) {}

private:
    X509StoreHandle store_;
    mutable std::once_flag system_once_;
    mutable bool system_loaded_ = false;
};

} // namespace parvel::net
