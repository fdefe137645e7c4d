#pragma once

// The version a signature is bound to: a tab-separated field of the trusted comment that starts
// with "version:".

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace parvel::updates {

// The text after the first "version:" field, leading "v" characters removed; nullopt without
// such a field.
[[nodiscard]] std::optional<std::string_view> signed_version(std::string_view trusted_comment);

// Whether the signed version names the offered one.
[[nodiscard]] bool same_version(std::string_view signed_text, std::string_view offered);

// Accepts a trusted comment without a version field, or with one naming `offered`; otherwise
// the refusal names both versions.
[[nodiscard]] std::expected<void, std::string>
check_signed_version(std::string_view trusted_comment, std::string_view offered);

} // namespace parvel::updates
