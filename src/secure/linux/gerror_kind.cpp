#include "secure/linux/gerror_kind.hpp"

#include <libsecret/secret.h>

#include <gio/gio.h>

namespace parvel::secure {

namespace {

bool unreachable(const GError& error) {
    if (error.domain == SECRET_ERROR) {
        return error.code == SECRET_ERROR_IS_LOCKED;
    }
    if (error.domain == G_DBUS_ERROR) {
        switch (error.code) {
        case G_DBUS_ERROR_SERVICE_UNKNOWN:
        case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
        case G_DBUS_ERROR_NO_REPLY:
        case G_DBUS_ERROR_TIMEOUT:
        case G_DBUS_ERROR_TIMED_OUT:
        case G_DBUS_ERROR_NO_SERVER:
        case G_DBUS_ERROR_DISCONNECTED:
        case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
        case G_DBUS_ERROR_SPAWN_FORK_FAILED:
        case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
        case G_DBUS_ERROR_SPAWN_CHILD_SIGNALED:
        case G_DBUS_ERROR_SPAWN_FAILED:
        case G_DBUS_ERROR_SPAWN_SETUP_FAILED:
        case G_DBUS_ERROR_SPAWN_CONFIG_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
        case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
        case G_DBUS_ERROR_SPAWN_PERMISSIONS_INVALID:
        case G_DBUS_ERROR_SPAWN_FILE_INVALID:
        case G_DBUS_ERROR_SPAWN_NO_MEMORY:
            return true;
        default:
            return false;
        }
    }
    if (error.domain == G_IO_ERROR) {
        return error.code == G_IO_ERROR_CLOSED || error.code == G_IO_ERROR_TIMED_OUT ||
               error.code == G_IO_ERROR_CONNECTION_REFUSED ||
               error.code == G_IO_ERROR_NOT_CONNECTED;
    }
    return false;
}

} // namespace

StoreError store_error(const GError& error, bool connecting) {
    std::string text = error.message != nullptr ? error.message : "unknown error";
    if (g_dbus_error_is_remote_error(&error)) {
        GError* copy = g_error_copy(&error);
        g_dbus_error_strip_remote_error(copy);
        text = copy->message;
        g_error_free(copy);
    }
    const bool away = connecting || unreachable(error);
    return {.kind = away ? StoreError::Kind::unreachable : StoreError::Kind::failed,
            .text = std::move(text)};
}

} // namespace parvel::secure
