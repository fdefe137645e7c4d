// A stand-in for the runtime's client library: it exports the environment entry the web view
// calls, keeps what it was called with for the test that loaded it, and declines to make an
// environment. For a program started by a test: PARVEL_FAKE_RUNTIME_RECORD names a file that gets
// the profile folder it was asked for (UTF-8), and PARVEL_FAKE_RUNTIME_HOLD=1 makes it accept the
// call and never finish it, so the program runs on with its window as while a real engine starts.
#include "fake_runtime_client.hpp"

#include <windows.h>

#include "shell/win32/webview2/webview2_abi.hpp"

namespace {

parvel::shell::win32::webview2::fake::RuntimeCall last_call;

bool variable_is(const wchar_t* name, const wchar_t* value) {
    wchar_t text[16] = {};
    const DWORD size = ::GetEnvironmentVariableW(name, text, 16);
    return size > 0 && size < 16 && ::lstrcmpW(text, value) == 0;
}

void record_user_data(PCWSTR user_data) {
    wchar_t file[MAX_PATH] = {};
    const DWORD size = ::GetEnvironmentVariableW(L"PARVEL_FAKE_RUNTIME_RECORD", file, MAX_PATH);
    if (size == 0 || size >= MAX_PATH) {
        return;
    }
    char text[MAX_PATH * 4] = {};
    const int length = user_data == nullptr
                           ? 0
                           : ::WideCharToMultiByte(CP_UTF8, 0, user_data, -1, text,
                                                   static_cast<int>(sizeof text), nullptr, nullptr);
    const HANDLE out = ::CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD written = 0;
    if (length > 1) {
        ::WriteFile(out, text, static_cast<DWORD>(length - 1), &written, nullptr);
    }
    ::CloseHandle(out);
}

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
    record_user_data(user_data);
    if (done != nullptr && variable_is(L"PARVEL_FAKE_RUNTIME_HOLD", L"1")) {
        done->AddRef(); // kept for good: the environment never comes
        return S_OK;
    }
    return E_NOTIMPL;
}

extern "C" __declspec(
    dllexport) const parvel::shell::win32::webview2::fake::RuntimeCall* fake_runtime_last_call() {
    return &last_call;
}
