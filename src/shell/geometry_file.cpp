#include "shell/geometry_file.hpp"

#include "files/atomic_write.hpp"
#include "files/read_regular.hpp"

namespace parvel::shell {

std::optional<WindowGeometry> read_geometry_file(const std::filesystem::path& file) {
    auto text = files::read_regular_file(file, max_geometry_text);
    if (!text) {
        return std::nullopt;
    }
    return parse_window_geometry(*text);
}

std::expected<void, std::string> write_geometry_file(const std::filesystem::path& file,
                                                     const WindowGeometry& geometry) {
    // Saved whole or not at all: the writer takes turns with any other save of the file.
    auto written = files::write_atomically(file, window_geometry_text(geometry));
    if (!written) {
        return std::unexpected("the window geometry is not saved: " + written.error());
    }
    return {};
}

} // namespace parvel::shell
