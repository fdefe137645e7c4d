#include "updates/verify.hpp"

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <openssl/evp.h>

#include "core/handle.hpp"
#include "updates/version_binding.hpp"

namespace parvel::updates {

namespace {

// A span's bytes for OpenSSL, which wants a non-null pointer even for nothing.
const unsigned char* bytes_of(std::span<const std::uint8_t> s) {
    static constexpr unsigned char none = 0;
    return s.empty() ? &none : s.data();
}

bool ed25519_holds(const PublicKey& key, std::span<const std::uint8_t, 64> sig,
                   std::span<const std::uint8_t> message) {
    const core::Handle<EVP_PKEY*, EVP_PKEY_free> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()));
    const core::Handle<EVP_MD_CTX*, EVP_MD_CTX_free> ctx(EVP_MD_CTX_new());
    if (!pkey || !ctx ||
        EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) {
        return false;
    }
    return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), bytes_of(message), message.size()) ==
           1;
}

std::optional<std::array<std::uint8_t, 64>> blake2b512(std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, 64> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes_of(bytes), bytes.size(), digest.data(), &length, EVP_blake2b512(),
                   nullptr) != 1 ||
        length != digest.size()) {
        return std::nullopt;
    }
    return digest;
}

} // namespace

std::expected<void, std::string> verify_signature(std::span<const std::uint8_t> bytes,
                                                  const PublicKey& key, const Signature& sig) {
    const auto failed = [] { return std::unexpected(std::string(verification_failed)); };
    if (sig.key_id != key.key_id) {
        return std::unexpected(std::string(different_key));
    }
    if (sig.algorithm == Algorithm::Prehashed) {
        const auto digest = blake2b512(bytes);
        if (!digest || !ed25519_holds(key, sig.signature, *digest)) {
            return failed();
        }
    } else if (!ed25519_holds(key, sig.signature, bytes)) {
        return failed();
    }
    std::vector<std::uint8_t> global_message(sig.signature.begin(), sig.signature.end());
    global_message.insert(global_message.end(), sig.trusted_comment.begin(),
                          sig.trusted_comment.end());
    if (!ed25519_holds(key, sig.global_signature, global_message)) {
        return failed();
    }
    return {};
}

std::expected<void, std::string> verify_update(std::span<const std::uint8_t> bytes,
                                               std::string_view public_key_text,
                                               std::string_view signature_text,
                                               std::string_view offered_version) {
    const auto key = parse_public_key(public_key_text);
    if (!key) {
        return std::unexpected(key.error());
    }
    const auto sig = parse_signature(signature_text);
    if (!sig) {
        return std::unexpected(sig.error());
    }
    if (auto verified = verify_signature(bytes, *key, *sig); !verified) {
        return verified;
    }
    return check_signed_version(sig->trusted_comment, offered_version);
}

} // namespace parvel::updates
