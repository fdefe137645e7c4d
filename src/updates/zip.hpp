#pragma once

// Reading a zip archive held in memory: its files, stored or deflated.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace parvel::updates {

struct ZipFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// Whether the bytes begin like a zip archive (a local file header or an empty archive's end).
[[nodiscard]] bool is_zip(std::span<const std::uint8_t> bytes);

// Every file of the archive (folders left out), in the central directory's order. Refused with
// a short English text: no end record, a directory or header outside the bytes, zip64, an
// encrypted file, a method other than stored or deflate, a size or CRC-32 that does not match,
// or a file of more than `max_file` bytes.
[[nodiscard]] std::expected<std::vector<ZipFile>, std::string>
unzip(std::span<const std::uint8_t> bytes, std::uint64_t max_file = std::uint64_t{1} << 31);

} // namespace parvel::updates
