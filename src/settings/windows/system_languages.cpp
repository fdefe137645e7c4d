#include <cwchar>
#include <windows.h>

#include "settings/settings.hpp"

namespace parvel {

std::vector<std::string> system_ui_languages() {
    ULONG count = 0;
    ULONG size = 0;
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) {
        return {};
    }
    std::wstring buffer(size, L'\0');
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &size)) {
        return {};
    }
    // A double-NUL-terminated list of names such as "ru-RU".
    std::vector<std::string> out;
    for (const wchar_t* p = buffer.c_str(); *p; p += std::wcslen(p) + 1) {
        std::string name;
        for (const wchar_t* c = p; *c; ++c) {
            name += *c < 0x80 ? static_cast<char>(*c) : '?';
        }
        out.push_back(std::move(name));
    }
    return out;
}

} // namespace parvel
