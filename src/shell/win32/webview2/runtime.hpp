#pragma once

#include <expected>
#include <string>
#include <windows.h>

#include "shell/win32/webview2/rules.hpp"
#include "shell/win32/webview2/webview2_abi.hpp"

// The engine's runtime on this machine (rules.hpp decides which), and its client library, which
// creates the engine's environment for us.
namespace parvel::shell::win32::webview2 {

// The runtime's updater keys: HKLM's in its 32-bit view, and the user's.
inline constexpr wchar_t machine_updater_key[] = L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate";
inline constexpr wchar_t user_updater_key[] = L"Software\\Microsoft\\EdgeUpdate";

struct Runtime {
    // The runtime's own folder and its client library in it.
    std::wstring folder;
    std::wstring library;
    RuntimeKind kind = RuntimeKind::installed;
};

// What the lookup reads here: the environment, this program's folder, the known folders and the
// updater's keys.
[[nodiscard]] RuntimeSearch read_runtime_search();

// The runtime to start from; the error is a text a user can act on.
[[nodiscard]] std::expected<Runtime, std::string> find_runtime();

// The runtime's client library, loaded, and its environment entry. The library stays loaded for the
// process's life: the engine's objects run its code until their last reference goes, which the
// engine itself may hold.
class RuntimeLibrary {
public:
    // Fails, with a text naming what is missing, when the library or its entry is not there.
    [[nodiscard]] static std::expected<RuntimeLibrary, std::string> load(const Runtime& runtime);

    // Starts making the environment, its profile in `user_data`; `done` gets it later, on this
    // thread. A failure to start is answered at once.
    [[nodiscard]] HRESULT
    create_environment(const std::wstring& user_data, abi::ICoreWebView2EnvironmentOptions* options,
                       abi::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) const;

private:
    // Whether to join a browser process already running for the profile, the kind of runtime,
    // the user-data folder, the options and the completion handler.
    using Entry = HRESULT(STDAPICALLTYPE*)(
        BOOL join_running, int runtime_kind, PCWSTR user_data,
        abi::ICoreWebView2EnvironmentOptions* options,
        abi::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done);

    RuntimeLibrary(Entry entry, RuntimeKind kind) : entry_(entry), kind_(kind) {}

    Entry entry_;
    RuntimeKind kind_;
};

} // namespace parvel::shell::win32::webview2
