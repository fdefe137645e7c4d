// URLs handed to GIO: the default application for the URL's scheme, or the OpenURI portal when
// the program runs sandboxed (GIO decides that itself).
#include <cerrno>
#include <string>
#include <system_error>

#include <gio/gio.h>

#include "links/opener.hpp"

namespace parvel::links {
namespace {

// The system error number a GIO failure stands for, or 0 where it stands for none. GIO turns
// the system's numbers into its own codes (and, for a scheme nothing handles, says "not
// supported" without any number); this goes back the way GIO's own mapping came.
int system_number(const GError& error) {
    if (error.domain == G_IO_ERROR) {
        switch (error.code) {
        case G_IO_ERROR_NOT_SUPPORTED:
            return EOPNOTSUPP;
        case G_IO_ERROR_NOT_FOUND:
            return ENOENT;
        case G_IO_ERROR_PERMISSION_DENIED:
            return EACCES;
        case G_IO_ERROR_INVALID_ARGUMENT:
            return EINVAL;
        case G_IO_ERROR_TIMED_OUT:
            return ETIMEDOUT;
        case G_IO_ERROR_NO_SPACE:
            return ENOSPC;
        case G_IO_ERROR_BUSY:
            return EBUSY;
        case G_IO_ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case G_IO_ERROR_CONNECTION_REFUSED:
            return ECONNREFUSED;
        case G_IO_ERROR_HOST_UNREACHABLE:
            return EHOSTUNREACH;
        case G_IO_ERROR_NETWORK_UNREACHABLE:
            return ENETUNREACH;
        default:
            return 0;
        }
    }
    if (error.domain == G_SPAWN_ERROR) {
        switch (error.code) {
        case G_SPAWN_ERROR_NOENT:
            return ENOENT;
        case G_SPAWN_ERROR_ACCES:
        case G_SPAWN_ERROR_PERM:
            return EACCES;
        case G_SPAWN_ERROR_NOMEM:
            return ENOMEM;
        case G_SPAWN_ERROR_NOEXEC:
            return ENOEXEC;
        default:
            return 0;
        }
    }
    return 0;
}

class GioOpener final : public Opener {
public:
    std::expected<void, std::string> open(std::string_view url) override {
        std::string text(url);
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
            return {};
        }
        if (!error) {
            return std::unexpected("the link cannot be opened");
        }
        // The system's message for its number, as the system says it; a failure that stands
        // for no system number keeps GIO's own words.
        std::string why;
        if (int number = system_number(*error)) {
            why = std::generic_category().message(number) + " (os error " + std::to_string(number) +
                  ")";
        } else {
            why = error->message;
        }
        g_clear_error(&error);
        return std::unexpected(std::move(why));
    }
};

} // namespace

std::unique_ptr<Opener> system_opener() {
    return std::make_unique<GioOpener>();
}

} // namespace parvel::links
