#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace parvel::files {

// Writes every byte to an open file (a POSIX descriptor, or a Windows HANDLE carried as an
// integer), through short writes and interruptions. False on failure; errno (POSIX) or
// GetLastError() (Windows) then tells why. An empty span writes nothing.
[[nodiscard]] bool write_all(std::intptr_t file, std::span<const std::uint8_t> bytes);

// The bytes of a text, as write_all takes them.
[[nodiscard]] inline std::span<const std::uint8_t> text_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace parvel::files
