#pragma once

#include <windows.h>

namespace parvel::shell::win32::webview2::fake {

// What the stand-in client library's environment entry was last called with.
struct RuntimeCall {
    int calls = 0;
    BOOL join_running = FALSE;
    int runtime_kind = -1;
    // Plain arrays: the library has a C++ run-time of its own.
    wchar_t user_data[MAX_PATH] = {};
    bool has_options = false;
    bool has_handler = false;
    wchar_t arguments[1024] = {};
};

using LastCall = const RuntimeCall*(__cdecl*)();

} // namespace parvel::shell::win32::webview2::fake
