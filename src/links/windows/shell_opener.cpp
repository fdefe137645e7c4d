// URLs handed to the Windows shell: ShellExecuteExW with the default verb opens each with the
// application registered for its scheme.
#include <string>

// The shell's header needs the Windows types declared first.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "core/utf8.hpp"
#include "core/windows/system_message.hpp"
#include "links/opener.hpp"

namespace parvel::links {
namespace {

// The system's message for `code`, as UTF-8 without its line break, then " (os error N)".
std::string os_error_text(DWORD code) {
    return system_message(code) + " (os error " + std::to_string(code) + ")";
}

class ShellOpener final : public Opener {
public:
    // Runs on the main thread, whose COM apartment the window's web view has set up.
    std::expected<void, std::string> open(std::string_view url) override {
        const std::wstring target = utf8::to_wide(url);
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof info;
        // Done before the call returns, so that a failure is known here; errors come back
        // as codes instead of the shell's own message boxes.
        info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
        info.lpVerb = nullptr; // the default verb
        info.lpFile = target.c_str();
        info.lpParameters = nullptr;
        info.lpDirectory = nullptr;
        info.nShow = SW_SHOWNORMAL;
        if (::ShellExecuteExW(&info)) {
            return {};
        }
        return std::unexpected(os_error_text(::GetLastError()));
    }
};

} // namespace

std::unique_ptr<Opener> system_opener() {
    return std::make_unique<ShellOpener>();
}

} // namespace parvel::links
