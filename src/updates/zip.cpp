#include "updates/zip.hpp"

#include <limits>
#include <optional>
#include <zlib.h>

namespace parvel::updates {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::uint32_t local_signature = 0x04034b50;
constexpr std::uint32_t central_signature = 0x02014b50;
constexpr std::uint32_t end_signature = 0x06054b50;
constexpr std::size_t end_size = 22;
constexpr std::size_t central_size = 46;
constexpr std::size_t local_size = 30;

// Little-endian fields at an offset the caller has checked.
std::uint32_t u16(Bytes b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32(Bytes b, std::size_t at) {
    return u16(b, at) | (u16(b, at + 2) << 16);
}

bool fits(Bytes b, std::size_t at, std::size_t length) {
    return at <= b.size() && length <= b.size() - at;
}

std::optional<std::size_t> find_end(Bytes b) {
    if (b.size() < end_size) {
        return std::nullopt;
    }
    // The record ends the archive, after a comment of at most 65535 bytes.
    const std::size_t last = b.size() - end_size;
    const std::size_t first = last > 0xFFFF ? last - 0xFFFF : 0;
    for (std::size_t at = last + 1; at-- > first;) {
        if (u32(b, at) == end_signature && at + end_size + u16(b, at + 20) == b.size()) {
            return at;
        }
    }
    return std::nullopt;
}

std::expected<std::vector<std::uint8_t>, std::string> inflate_raw(Bytes in, std::size_t size) {
    std::vector<std::uint8_t> out(size);
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
        return std::unexpected(std::string("the inflater could not start"));
    }
    // zlib's fields are 32-bit: the input and output go in slices.
    std::size_t in_at = 0;
    std::size_t out_at = 0;
    int status = Z_OK;
    constexpr std::size_t slice = std::numeric_limits<uInt>::max();
    while (status == Z_OK) {
        z.next_in = const_cast<Bytef*>(in.data() + in_at); // zlib does not write its input
        z.avail_in = static_cast<uInt>(std::min(slice, in.size() - in_at));
        z.next_out = out.data() + out_at;
        z.avail_out = static_cast<uInt>(std::min(slice, out.size() - out_at));
        const uInt had_in = z.avail_in;
        const uInt had_out = z.avail_out;
        status = inflate(&z, Z_NO_FLUSH);
        in_at += had_in - z.avail_in;
        out_at += had_out - z.avail_out;
        if (status == Z_OK && had_in == z.avail_in && had_out == z.avail_out) {
            break; // no progress: the input ended or the output is full
        }
    }
    inflateEnd(&z);
    if (status != Z_STREAM_END || out_at != size) {
        return std::unexpected(std::string("a deflated file does not match its size"));
    }
    return out;
}

} // namespace

bool is_zip(Bytes bytes) {
    return bytes.size() >= 4 &&
           (u32(bytes, 0) == local_signature || u32(bytes, 0) == end_signature);
}

std::expected<std::vector<ZipFile>, std::string> unzip(Bytes b, std::uint64_t max_file) {
    auto refuse = [](const char* why) { return std::unexpected(std::string(why)); };
    const auto end = find_end(b);
    if (!end) {
        return refuse("no end of central directory");
    }
    const std::uint32_t count = u16(b, *end + 10);
    const std::uint32_t directory_size = u32(b, *end + 12);
    const std::uint32_t directory_at = u32(b, *end + 16);
    if (count == 0xFFFF || directory_size == 0xFFFFFFFF || directory_at == 0xFFFFFFFF) {
        return refuse("zip64 archives are not read");
    }
    if (!fits(b, directory_at, directory_size) || directory_at + directory_size > *end) {
        return refuse("the central directory lies outside the archive");
    }
    std::vector<ZipFile> files;
    std::size_t at = directory_at;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!fits(b, at, central_size) || u32(b, at) != central_signature) {
            return refuse("a central directory entry is damaged");
        }
        const std::uint32_t flags = u16(b, at + 8);
        const std::uint32_t method = u16(b, at + 10);
        const std::uint32_t crc = u32(b, at + 16);
        const std::uint32_t packed = u32(b, at + 20);
        const std::uint32_t size = u32(b, at + 24);
        const std::size_t name_length = u16(b, at + 28);
        const std::size_t rest = name_length + u16(b, at + 30) + u16(b, at + 32);
        const std::uint32_t local_at = u32(b, at + 42);
        if (!fits(b, at + central_size, rest)) {
            return refuse("a central directory entry is damaged");
        }
        std::string name(reinterpret_cast<const char*>(b.data() + at + central_size), name_length);
        at += central_size + rest;
        if (packed == 0xFFFFFFFF || size == 0xFFFFFFFF || local_at == 0xFFFFFFFF) {
            return refuse("zip64 archives are not read");
        }
        if (name.ends_with('/')) {
            continue; // a folder
        }
        if ((flags & 1U) != 0) {
            return refuse("encrypted files are not read");
        }
        if (size > max_file) {
            return refuse("a file is too large");
        }
        if (!fits(b, local_at, local_size) || u32(b, local_at) != local_signature) {
            return refuse("a local file header is damaged");
        }
        const std::size_t data_at =
            local_at + local_size + u16(b, local_at + 26) + u16(b, local_at + 28);
        if (!fits(b, data_at, packed)) {
            return refuse("a file's data lies outside the archive");
        }
        const Bytes data = b.subspan(data_at, packed);
        std::vector<std::uint8_t> bytes;
        if (method == 0) {
            if (packed != size) {
                return refuse("a stored file does not match its size");
            }
            bytes.assign(data.begin(), data.end());
        } else if (method == 8) {
            auto inflated = inflate_raw(data, size);
            if (!inflated) {
                return std::unexpected(std::move(inflated.error()));
            }
            bytes = std::move(*inflated);
        } else {
            return refuse("a file is packed with a method other than stored or deflate");
        }
        uLong sum = crc32(0L, Z_NULL, 0);
        for (std::size_t done = 0; done < bytes.size();) {
            const auto n = std::min<std::size_t>(bytes.size() - done, 1U << 30);
            sum = crc32(sum, bytes.data() + done, static_cast<uInt>(n));
            done += n;
        }
        if (sum != crc) {
            return refuse("a file's CRC-32 does not match");
        }
        files.push_back({std::move(name), std::move(bytes)});
    }
    return files;
}

} // namespace parvel::updates
