#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace parvel::secure {

// Overwrites the bytes with zeros through a volatile pointer, so the stores are kept even when
// the buffer is freed right after (a plain memset before a free may be dropped by the compiler).
void wipe(std::span<std::uint8_t> bytes) noexcept;
void wipe(std::string& text) noexcept;

// A secret's bytes, held in one allocation of the exact size and wiped when dropped.
class SecretBytes {
public:
    SecretBytes() = default;
    explicit SecretBytes(std::span<const std::uint8_t> bytes)
        : bytes_(bytes.begin(), bytes.end()) {}
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    SecretBytes(SecretBytes&& other) noexcept = default;
    SecretBytes& operator=(SecretBytes&& other) noexcept {
        if (this != &other) {
            wipe(bytes_);
            bytes_ = std::move(other.bytes_);
        }
        return *this;
    }
    ~SecretBytes() { wipe(bytes_); }

    [[nodiscard]] std::span<const std::uint8_t> view() const { return bytes_; }
    [[nodiscard]] std::span<std::uint8_t> data() { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

} // namespace parvel::secure
