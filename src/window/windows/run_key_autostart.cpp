// Start at login on Windows: a value under the user's Run key,
// HKCU\Software\Microsoft\Windows\CurrentVersion\Run, named after the product, holding the
// program's quoted path and its arguments.
#include <cwchar>
#include <string>
#include <system_error>
#include <windows.h>

#include "core/utf8.hpp"
#include "window/autostart.hpp"

namespace parvel::window {
namespace {

constexpr const wchar_t* run_key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Registry calls return Win32 error codes, which system_category turns into text on Windows, so
// GetLastError values can go through here as well.
std::string failure(std::string_view step, LSTATUS code) {
    return std::string(step) + ": " + std::system_category().message(static_cast<int>(code));
}

// One argument as CommandLineToArgvW reads it back: quoted when it holds white space or a
// quote, with the backslashes before a quote (and before the closing one) doubled.
std::wstring quote_argument(const std::wstring& arg) {
    // An empty argument must be quoted too, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return arg;
    }
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Before a quote the run is doubled plus one to escape the quote: one backslash and a
        // quote become three and a quote. Before other characters it is copied unchanged.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // Without the doubling, an argument ending in a backslash would escape the closing quote.
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}

class RunKeyAutostart final : public Autostart {
public:
    explicit RunKeyAutostart(AutostartEntry entry)
        : entry_(std::move(entry)), value_name_(utf8::to_wide(entry_.name)) {}

    std::expected<void, std::string> set(bool on) override {
        if (!on) {
            const LSTATUS status =
                ::RegDeleteKeyValueW(HKEY_CURRENT_USER, run_key, value_name_.c_str());
            // A value that is already gone counts as success, so switching off twice works.
            if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
                return std::unexpected(failure("remove the Run value", status));
            }
            return {};
        }
        auto command = command_line();
        if (!command) {
            return std::unexpected(command.error());
        }
        // REG_SZ data is sized in bytes and includes the terminating null: 10 characters give 22
        // bytes.
        const auto bytes = static_cast<DWORD>((command->size() + 1) * sizeof(wchar_t));
        const LSTATUS status = ::RegSetKeyValueW(HKEY_CURRENT_USER, run_key, value_name_.c_str(),
                                                 REG_SZ, command->c_str(), bytes);
        if (status != ERROR_SUCCESS) {
            return std::unexpected(failure("write the Run value", status));
        }
        return {};
    }

    // True when the stored text equals exactly what set(true) would write now, so a value left by
    // another path or other arguments reads as off.
    [[nodiscard]] std::expected<bool, std::string> enabled() const override {
        auto command = command_line();
        if (!command) {
            return std::unexpected(command.error());
        }
        DWORD bytes = 0;
        // With no buffer, this call just reports the size.
        LSTATUS status = ::RegGetValueW(HKEY_CURRENT_USER, run_key, value_name_.c_str(),
                                        RRF_RT_REG_SZ, nullptr, nullptr, &bytes);
        if (status == ERROR_FILE_NOT_FOUND) {
            return false;
        }
        if (status != ERROR_SUCCESS) {
            return std::unexpected(failure("read the Run value", status));
        }
        // One spare character beyond the reported size; bytes is then reset to the whole capacity,
        // because the call reads it as the buffer size.
        std::wstring stored(bytes / sizeof(wchar_t) + 1, L'\0');
        bytes = static_cast<DWORD>(stored.size() * sizeof(wchar_t));
        status = ::RegGetValueW(HKEY_CURRENT_USER, run_key, value_name_.c_str(), RRF_RT_REG_SZ,
                                nullptr, stored.data(), &bytes);
        if (status != ERROR_SUCCESS) {
            return std::unexpected(failure("read the Run value", status));
        }
        // Cuts at the first null; leftover nulls would make the comparison below fail.
        stored.resize(wcsnlen(stored.c_str(), stored.size()));
        return stored == *command;
    }

private:
    // The running program's quoted path, then the entry's arguments.
    [[nodiscard]] std::expected<std::wstring, std::string> command_line() const {
        // The buffer starts at 260 characters and doubles, to 520, 1040 and so on, until the path
        // fits.
        std::wstring path(MAX_PATH, L'\0');
        for (;;) {
            const DWORD length =
                ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
            if (length == 0) {
                return std::unexpected(
                    failure("find the program's path", static_cast<LSTATUS>(::GetLastError())));
            }
            // A truncated path returns the full buffer size, so a smaller length proves it fit.
            if (length < path.size()) {
                path.resize(length);
                break;
            }
            path.resize(path.size() * 2); // truncated: try a larger buffer
        }
        // The path always in quotes: the shell splits an unquoted one at its first space.
        std::wstring command = L"\"" + path + L"\"";
        for (const auto& arg : entry_.args) {
            command += L' ';
            command += quote_argument(utf8::to_wide(arg));
        }
        return command;
    }

    // Declared before value_name_, whose initialiser reads it after the parameter has been moved
    // from.
    AutostartEntry entry_;
    std::wstring value_name_;
};

} // namespace

std::unique_ptr<Autostart> system_autostart(AutostartEntry entry) {
    return std::make_unique<RunKeyAutostart>(std::move(entry));
}

} // namespace parvel::window
