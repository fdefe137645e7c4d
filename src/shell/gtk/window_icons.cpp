/*
 * Decodes the PNG icons embedded in the program into pixbufs, in the order of the source list; the
 * first that fails ends the load with an error and no icons.
 */
#include "shell/gtk/window_icons.hpp"

#include <span>

#include "shell/gtk/embedded_icons.hpp"

namespace parvel::shell::gtk {
namespace {

std::expected<GObjectPtr<GdkPixbuf>, std::string> decode(std::span<const std::uint8_t> png) {
    // The stream reads the bytes in place and does not free them, so they must outlive it.
    auto stream = GObjectPtr<GInputStream>::adopt(
        g_memory_input_stream_new_from_data(png.data(), static_cast<gssize>(png.size()), nullptr));
    GError* error = nullptr;
    auto pixbuf =
        GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_stream(stream.get(), nullptr, &error));
    if (!pixbuf) {
        // The message is copied out because g_clear_error frees it.
        std::string text = error ? error->message : "unknown error";
        g_clear_error(&error);
        return std::unexpected("the window icon does not decode: " + text);
    }
    return pixbuf;
}

} // namespace

std::expected<std::vector<GObjectPtr<GdkPixbuf>>, std::string> load_window_icons() {
    std::vector<GObjectPtr<GdkPixbuf>> out;
    const std::span<const std::uint8_t> sources[] = {icons::png_32, icons::png_128};
    for (auto png : sources) {
        auto pixbuf = decode(png);
        if (!pixbuf) {
            return std::unexpected(pixbuf.error());
        }
        out.push_back(std::move(*pixbuf));
    }
    return out;
}

} // namespace parvel::shell::gtk
