#include "core/base64.hpp"

#include <openssl/evp.h>

namespace parvel {

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(),
                            static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

namespace {

// The value of an alphabet character, or -1.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

} // namespace

// Written out rather than taken from OpenSSL: EVP_DecodeBlock skips white space and decodes
// padding as zero bytes, and the EVP_Decode* stream functions accept padding in the middle.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t pad = 0;
    if (text.ends_with("==")) {
        pad = 2;
    } else if (text.ends_with('=')) {
        pad = 1;
    }
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        const std::size_t letters = last ? 4 - pad : 4;
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            int v = k < letters ? sextet(text[i + k]) : 0;
            if (v < 0) {
                return std::nullopt;
            }
            group = group << 6 | static_cast<std::uint32_t>(v);
        }
        const std::size_t bytes = letters - 1; // 4 letters: 3 bytes, 3: 2, 2: 1
        if (bytes < 3 && (group & ((1u << (8 * (3 - bytes))) - 1)) != 0) {
            return std::nullopt; // bits beyond the last byte must be zero
        }
        for (std::size_t k = 0; k < bytes; ++k) {
            out.push_back(static_cast<std::uint8_t>(group >> (16 - 8 * k)));
        }
    }
    return out;
}

} // namespace parvel
