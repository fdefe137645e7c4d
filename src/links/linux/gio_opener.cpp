// URLs handed to GIO: the default application for the URL's scheme, or the OpenURI portal when
// the program runs sandboxed (GIO decides that itself).
#include <gio/gio.h>

#include "links/opener.hpp"

namespace parvel::links {
namespace {

class GioOpener final : public Opener {
public:
    std::expected<void, std::string> open(std::string_view url) override {
        std::string text(url);
        GError* error = nullptr;
        if (g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
            return {};
        }
        // GIO's errors carry GIO's own codes, not the system's error numbers, so the message
        // is all there is to give.
        std::string why = error ? error->message : "the link cannot be opened";
        g_clear_error(&error);
        return std::unexpected(std::move(why));
    }
};

} // namespace

std::unique_ptr<Opener> system_opener() {
    return std::make_unique<GioOpener>();
}

} // namespace parvel::links
