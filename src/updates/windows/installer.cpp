// Opening the installer with the shell, as a double click would; the installer replaces the
// program and starts it again.

#include "updates/installer.hpp"

// The shell's header needs the Windows types declared first.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include "core/utf8.hpp"

namespace parvel::updates {
namespace {

// The arguments as one command line; an argument with a space or a quote is quoted.
std::wstring command_line(const std::vector<std::string>& args) {
    std::wstring line;
    for (const auto& arg : args) {
        if (!line.empty()) {
            line += L' ';
        }
        const std::wstring w = utf8::to_wide(arg);
        if (w.find_first_of(L" \t\"") == std::wstring::npos) {
            line += w;
            continue;
        }
        line += L'"';
        for (wchar_t c : w) {
            if (c == L'"') {
                line += L'\\';
            }
            line += c;
        }
        line += L'"';
    }
    return line;
}

class ShellInstaller final : public Installer {
public:
    boost::asio::awaitable<std::expected<Handover, std::string>>
    install(const InstallRequest& request, boost::asio::any_io_executor /*io*/) override {
        co_return start(request);
    }

private:
    static std::expected<Handover, std::string> start(const InstallRequest& request) {
        const std::wstring file = request.file.wstring();
        const std::wstring params = command_line(request.args);
        HINSTANCE started =
            ShellExecuteW(nullptr, L"open", file.c_str(), params.empty() ? nullptr : params.c_str(),
                          nullptr, SW_SHOW);
        // Values above 32 mean success; the rest are error codes carried in the handle.
        const auto code = reinterpret_cast<INT_PTR>(started);
        if (code <= 32) {
            return std::unexpected("ShellExecuteW failed with code " + std::to_string(code));
        }
        return Handover::started;
    }
};

} // namespace

std::unique_ptr<Installer> system_installer(std::filesystem::path /*restart*/,
                                            std::vector<std::string> /*command*/) {
    return std::make_unique<ShellInstaller>();
}

std::filesystem::path this_program() {
    std::wstring path(MAX_PATH, L'\0');
    while (true) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) {
            return {};
        }
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

} // namespace parvel::updates
