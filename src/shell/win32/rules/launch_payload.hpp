#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a second launch hands to the running instance, as the bytes of one message between the
// two processes (WM_COPYDATA on Windows).
//
// The encoding, all integers unsigned 32-bit little-endian:
//   magic "PVL1"
//   count             the number of arguments
//   count times:      length, then that many bytes of the argument
//   length, then that many bytes of the working folder
// Nothing may follow. Every text is UTF-8; an argument may hold any character, NUL included,
// and may be empty.
namespace parvel::shell::win32 {

struct Launch {
    std::vector<std::string> args;
    std::string cwd;

    bool operator==(const Launch&) const = default;
};

// Bounds the receiver holds a payload to; a command line of Windows is at most 32767 UTF-16
// units, which is at most three times as many UTF-8 bytes.
inline constexpr std::size_t max_launch_bytes = 1 << 20;
inline constexpr std::size_t max_launch_args = 16384;

// Nothing when the launch is over the bounds above.
std::optional<std::string> encode_launch(const Launch& launch);
// Nothing for a payload that is not exactly one encoding above: short, over the bounds, with
// bytes left over, or with a text that is not valid UTF-8.
std::optional<Launch> decode_launch(std::string_view bytes);

} // namespace parvel::shell::win32
