#include "secure/linux/gerror_kind.hpp"

#include <libsecret/secret.h>

#include "gio/bus_error.hpp"

namespace parvel::secure {

namespace {

// A locked collection or item is as out of reach as a service that is gone: nothing is unlocked
// on our behalf.
bool unreachable(const GError& error) {
    if (error.domain == SECRET_ERROR) {
        return error.code == SECRET_ERROR_IS_LOCKED;
    }
    return gio::service_unreachable(error);
}

} // namespace

StoreError store_error(const GError& error, bool connecting) {
    std::string text = gio::bus_error_text(error);
    const bool away = connecting || unreachable(error);
    return {.kind = away ? StoreError::Kind::unreachable : StoreError::Kind::failed,
            .text = std::move(text)};
}

} // namespace parvel::secure
