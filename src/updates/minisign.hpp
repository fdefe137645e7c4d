#pragma once

// The two minisign texts an update carries, as the configuration and the release description
// hold them: the base64 text of a whole public-key file and of a whole signature file.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace parvel::updates {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
    KeyId key_id{};
    std::array<std::uint8_t, 32> key{}; // Ed25519
};

enum class Algorithm {
    Plain,     // "Ed": the signature is over the bytes themselves
    Prehashed, // "ED": the signature is over the BLAKE2b-512 digest of the bytes
};

struct Signature {
    Algorithm algorithm = Algorithm::Prehashed;
    KeyId key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;                     // the text after "trusted comment: "
    std::array<std::uint8_t, 64> global_signature{}; // over signature ‖ trusted comment
};

// The file: "untrusted comment: …", then the base64 of "Ed", the key id and the key.
[[nodiscard]] std::expected<PublicKey, std::string> parse_public_key(std::string_view text);

// The file: "untrusted comment: …", the base64 of the algorithm, the key id and the signature,
// "trusted comment: …", and the base64 of the global signature.
[[nodiscard]] std::expected<Signature, std::string> parse_signature(std::string_view text);

} // namespace parvel::updates
