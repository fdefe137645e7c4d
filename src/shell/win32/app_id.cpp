#include "shell/win32/app_id.hpp"

#include <cstdint>

// The shell object header needs the Windows types declared first.
// clang-format off
#include <windows.h>
#include <shobjidl.h>
// clang-format on

#include "core/failure_text.hpp"
#include "core/utf8.hpp"

namespace parvel::shell::win32 {

Status set_app_user_model_id(std::string_view id) {
    const std::wstring wide = utf8::to_wide(id);
    const HRESULT result = SetCurrentProcessExplicitAppUserModelID(wide.c_str());
    if (FAILED(result)) {
        return std::unexpected(hresult_failed("SetCurrentProcessExplicitAppUserModelID", result));
    }
    return {};
}

} // namespace parvel::shell::win32
