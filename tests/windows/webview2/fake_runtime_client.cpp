// A stand-in for the runtime's client library: it exports the environment entry the web view
// calls, keeps what it was called with for the test that loaded it, and declines to make an
// environment.
#include "fake_runtime_client.hpp"

#include <windows.h>

#include "shell/win32/webview2/webview2_abi.hpp"

namespace {

parvel::shell::win32::webview2::fake::RuntimeCall last_call;

} // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    BOOL join_running, int runtime_kind, PCWSTR user_data,
    parvel::shell::win32::webview2::abi::ICoreWebView2EnvironmentOptions* options,
    parvel::shell::win32::webview2::abi::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*
        done) {
    last_call = {};
    last_call.calls = 1;
    last_call.join_running = join_running;
    last_call.runtime_kind = runtime_kind;
    ::lstrcpynW(last_call.user_data, user_data == nullptr ? L"(none)" : user_data, MAX_PATH);
    last_call.has_options = options != nullptr;
    last_call.has_handler = done != nullptr;
    if (options != nullptr) {
        LPWSTR arguments = nullptr;
        if (SUCCEEDED(options->get_AdditionalBrowserArguments(&arguments)) &&
            arguments != nullptr) {
            ::lstrcpynW(last_call.arguments, arguments, 1024);
        }
        ::CoTaskMemFree(arguments);
    }
    return E_NOTIMPL;
}

extern "C" __declspec(
    dllexport) const parvel::shell::win32::webview2::fake::RuntimeCall* fake_runtime_last_call() {
    return &last_call;
}
