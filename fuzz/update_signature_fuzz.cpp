// libFuzzer target for the update key and signature parsers: arbitrary bytes, taken as the
// configured text and as the file inside it, must either be refused with a reason of their own
// kind or parse to values that survive writing out and parsing again; a parsed signature then
// goes through the Ed25519 check and the version binding without harm.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "core/base64.hpp"
#include "require.hpp"
#include "updates/minisign.hpp"
#include "updates/verify.hpp"
#include "updates/version_binding.hpp"

namespace {

using namespace parvel::updates;

using parvel::fuzz::require;

// Views the same memory without copying, so the text must outlive the span.
std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Joins the parts in argument order before encoding, so the result is one base64 run with padding
// only at its end.
template <class... Parts> std::string b64_of(const Parts&... parts) {
    std::string raw;
    (raw.append(reinterpret_cast<const char*>(parts.data()), parts.size()), ...);
    return parvel::base64_encode(bytes_of(raw));
}

// Checks that a refusal carries the key prefix, and that an accepted key, rebuilt as a file under
// another untrusted comment, parses to the same id and key.
void check_key(std::string_view text) {
    const auto key = parse_public_key(text);
    if (!key) {
        require(key.error().starts_with("invalid public key: "), "key error is of its kind", text);
        return;
    }
    const std::string_view tag = "Ed";
    const std::string file =
        "untrusted comment: again\n" + b64_of(tag, key->key_id, key->key) + "\n";
    // The parser takes the whole file as base64, so the key line is encoded once inside it and
    // once more with the file.
    const auto again = parse_public_key(parvel::base64_encode(bytes_of(file)));
    require(again && again->key_id == key->key_id && again->key == key->key,
            "a written key parses back", text);
}

void check_signature(std::string_view text) {
    const auto sig = parse_signature(text);
    if (!sig) {
        require(sig.error().starts_with("invalid signature: "), "signature error is of its kind",
                text);
        return;
    }
    require(sig->trusted_comment.find('\n') == std::string::npos, "trusted comment is one line",
            text);
    // Carriage returns before a line feed are the line's end, so a comment never ends in one:
    // written out with a line feed it reads back the same.
    require(!sig->trusted_comment.ends_with('\r'), "trusted comment ends in no CR", text);
    const std::string_view tag = sig->algorithm == Algorithm::Plain ? "Ed" : "ED";
    const std::string file =
        "untrusted comment: again\n" + b64_of(tag, sig->key_id, sig->signature) +
        "\ntrusted comment: " + sig->trusted_comment + "\n" + b64_of(sig->global_signature) + "\n";
    const auto again = parse_signature(parvel::base64_encode(bytes_of(file)));
    require(again && again->algorithm == sig->algorithm && again->key_id == sig->key_id &&
                again->signature == sig->signature &&
                again->global_signature == sig->global_signature &&
                again->trusted_comment == sig->trusted_comment,
            "a written signature parses back", text);

    PublicKey key{sig->key_id, {}};
    std::fill(key.key.begin(), key.key.end(), std::uint8_t{0x42});
    const auto verified = verify_signature(bytes_of(text), key, *sig);
    require(!verified && verified.error() == verification_failed,
            "a made-up signature fails verification", text);
    key.key_id[0] ^= 1;
    const auto foreign = verify_signature(bytes_of(text), key, *sig);
    require(!foreign && foreign.error() == different_key, "another key id is named", text);

    const auto bound = check_signed_version(sig->trusted_comment, "1.0.0");
    require(bound || bound.error().starts_with("the signature is for version "),
            "version refusal is of its kind", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string wrapped = parvel::base64_encode({data, size});
    // Raw input exercises the refusal of bad base64, while the wrapped form always decodes, so the
    // fuzzer also reaches the parsing of the file inside.
    for (const std::string_view text : {input, std::string_view(wrapped)}) {
        check_key(text);
        check_signature(text);
    }
    return 0;
}
