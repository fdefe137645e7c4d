// libFuzzer target for what an update endpoint can make us read: arbitrary bytes as a release
// description must either be refused with a text or give a description whose version writes
// back to a text that parses to the same version and whose entry lookup answers; as version
// texts they must either be refused or write back unchanged, with a consistent order; as an
// endpoint URL they go through the placeholder filling; as a download they are an installer or
// refused.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "require.hpp"
#include "updates/endpoint.hpp"
#include "updates/installer_kind.hpp"
#include "updates/release.hpp"
#include "updates/semver.hpp"

namespace {

using namespace parvel::updates;

using parvel::fuzz::require;

std::strong_ordering reversed(std::strong_ordering o) {
    return o == std::strong_ordering::less      ? std::strong_ordering::greater
           : o == std::strong_ordering::greater ? std::strong_ordering::less
                                                : o;
}

void check_release(std::string_view input) {
    auto release = parse_release(input);
    if (!release) {
        require(!release.error().empty(), "a refusal has a text", input);
        return;
    }
    auto text = release->version.to_string();
    auto again = SemVer::parse(text);
    require(again && *again == release->version, "the version writes back", input);
    for (const Platform& platform :
         {linux_deb_x86_64(), Platform{"windows", "x86_64", "nsis"}, Platform{"", "", ""}}) {
        auto entry = pick_entry(*release, platform);
        require(entry || !entry.error().empty(), "a missing platform has a text", input);
        if (entry && !release->platforms)
            require(entry->url == release->direct.url, "without platforms the own url", input);
    }
}

void check_versions(std::string_view input) {
    auto split = input.find('\n');
    auto first = input.substr(0, split);
    auto second = split == std::string_view::npos ? std::string_view{} : input.substr(split + 1);
    auto a = SemVer::parse(first);
    auto b = SemVer::parse(second);
    if (a) {
        require(a->to_string() == first, "an accepted version writes back unchanged", input);
        require(precedence(*a, *a) == std::strong_ordering::equal, "reflexive order", input);
    }
    if (a && b) {
        auto ab = precedence(*a, *b);
        require(precedence(*b, *a) == reversed(ab), "antisymmetric order", input);
        if (*a == *b)
            require(ab == std::strong_ordering::equal, "equal versions have equal order", input);
    }
}

bool has_open_brace_pair(std::string_view text) {
    std::string lower(text);
    for (auto& c : lower)
        c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return lower.find("{{") != std::string::npos || lower.find("%7b%7b") != std::string::npos;
}

void check_placeholders(std::string_view input) {
    auto filled = substitute_placeholders(input, "1.2.3-rc.1+b", linux_deb_x86_64());
    if (!has_open_brace_pair(input))
        require(filled == input, "a URL without placeholders is kept", input);
    // The values hold no braces, so a literal placeholder left over was never matched.
    for (std::string_view name :
         {"{{current_version}}", "{{target}}", "{{arch}}", "{{bundle_type}}"})
        require(filled.find(name) == std::string::npos, "every placeholder is filled", input);
}

// As a download: an installer kind or the format refusal, never anything else; an unpacked
// installer is itself one the platform runs.
void check_installer(std::span<const std::uint8_t> bytes, std::string_view input) {
    for (std::string_view target : {"windows", "linux"}) {
        auto found = recognise_installer(bytes, target);
        if (!found) {
            require(found.error() == invalid_format, "one refusal text", input);
            continue;
        }
        if (found->unpacked) {
            auto inner = recognise_installer(*found->unpacked, target);
            require(inner && inner->kind == found->kind && !inner->unpacked,
                    "the unpacked installer is of the kind found", input);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    check_release(input);
    check_versions(input);
    check_placeholders(input);
    check_installer({data, size}, input);
    return 0;
}
