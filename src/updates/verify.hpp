#pragma once

// Checking an update's signature: the key id, the signature over the bytes (or their
// BLAKE2b-512 digest) and the global signature over signature ‖ trusted comment, all with
// Ed25519.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "updates/minisign.hpp"

namespace parvel::updates {

inline constexpr std::string_view verification_failed = "The signature verification failed";
inline constexpr std::string_view different_key =
    "The signature was created with a different key than the one provided";

[[nodiscard]] std::expected<void, std::string>
verify_signature(std::span<const std::uint8_t> bytes, const PublicKey& key, const Signature& sig);

// Everything an installer must pass before it runs: both texts parse, the signature holds for
// `bytes`, and a "version:" field of the trusted comment names `offered_version`.
[[nodiscard]] std::expected<void, std::string> verify_update(std::span<const std::uint8_t> bytes,
                                                             std::string_view public_key_text,
                                                             std::string_view signature_text,
                                                             std::string_view offered_version);

} // namespace parvel::updates
