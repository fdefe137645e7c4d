// A later launch of the application, for the single-instance tests: takes the instance named by
// PARVEL_TEST_INSTANCE_ID and hands its own arguments and working folder to the running one.
// Exit status: 0 handed over, 1 not handed over (the reason on standard error), 2 this process
// is the running instance (it ends at once).
// The shell's header needs the Windows types declared first.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "core/utf8.hpp"
#include "shell/win32/single_instance.hpp"

namespace {

std::wstring variable(const wchar_t* name) {
    std::wstring value(32767, L'\0');
    const DWORD size =
        ::GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    value.resize(size < value.size() ? size : 0);
    return value;
}

} // namespace

int main() {
    using parvel::shell::win32::SingleInstance;
    using parvel::utf8::from_wide;

    const std::wstring identifier = variable(L"PARVEL_TEST_INSTANCE_ID");
    if (identifier.empty()) {
        std::fputs("PARVEL_TEST_INSTANCE_ID is not set\n", stderr);
        return 1;
    }
    const std::wstring patience_text = variable(L"PARVEL_TEST_INSTANCE_PATIENCE_MS");
    const auto patience = std::chrono::milliseconds(
        patience_text.empty() ? 5000 : std::stoi(from_wide(patience_text)));

    parvel::shell::win32::Launch launch;
    int count = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    for (int i = 1; argv && i < count; ++i) {
        launch.args.push_back(from_wide(argv[i]));
    }
    ::LocalFree(argv);
    std::wstring cwd(MAX_PATH * 4, L'\0');
    cwd.resize(::GetCurrentDirectoryW(static_cast<DWORD>(cwd.size()), cwd.data()));
    launch.cwd = from_wide(cwd);

    SingleInstance instance(from_wide(identifier));
    if (instance.is_primary()) {
        return 2;
    }
    const auto handed = instance.hand_over(launch, patience);
    if (!handed) {
        std::fprintf(stderr, "%s\n", handed.error().c_str());
        return 1;
    }
    return *handed == SingleInstance::HandOver::delivered ? 0 : 2;
}
