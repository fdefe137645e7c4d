#include "save/name.hpp"

#include <vector>

#include "core/utf8.hpp"

namespace parvel::save {
namespace {

bool is_control(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

bool is_forbidden(char32_t c) {
    return std::u32string_view(U"/\\:*?\"<>|").find(c) != std::u32string_view::npos;
}

} // namespace

std::string clean_name(std::string_view name) {
    std::vector<char32_t> points = utf8::decode_lossy(name);
    for (char32_t& c : points) {
        if (is_control(c) || is_forbidden(c)) {
            c = U'_';
        }
    }
    std::size_t begin = 0;
    std::size_t end = points.size();
    // White space first, then dots: a blank that only dots covered stays.
    while (begin < end && utf8::is_white_space(points[begin])) {
        ++begin;
    }
    while (end > begin && utf8::is_white_space(points[end - 1])) {
        --end;
    }
    while (begin < end && points[begin] == U'.') {
        ++begin;
    }
    while (end > begin && points[end - 1] == U'.') {
        --end;
    }
    if (begin == end) {
        return "file";
    }
    std::string out;
    for (std::size_t i = begin; i < end; ++i) {
        utf8::append(out, points[i]);
    }
    return out;
}

std::filesystem::path part_path(const std::filesystem::path& destination) {
    std::filesystem::path temporary = destination;
    temporary += ".part";
    return temporary;
}

} // namespace parvel::save
