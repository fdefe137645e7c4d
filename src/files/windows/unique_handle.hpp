#pragma once

#include <windows.h>

#include "core/handle.hpp"

namespace parvel::files {

// Owns a file HANDLE; INVALID_HANDLE_VALUE owns nothing.
class UniqueHandle : public core::Handle<HANDLE, ::CloseHandle, -1> {
public:
    using Handle::Handle;

    [[nodiscard]] bool valid() const { return static_cast<bool>(*this); }
    // Closes now and answers whether that worked.
    [[nodiscard]] bool close() { return ::CloseHandle(release()) != FALSE; }
};

} // namespace parvel::files
