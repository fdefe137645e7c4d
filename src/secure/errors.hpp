#pragma once

#include <cstdint>
#include <string>

namespace parvel::secure {

// A credential store's failure: whether the store could not be reached at all (no service, no
// store for this logon, locked) or failed at the task, and the system's text.
struct StoreError {
    enum class Kind { unreachable, failed };
    Kind kind;
    std::string text;
};

// The command's rejection: "Couldn't access platform storage: …" or "Platform failure: …".
[[nodiscard]] std::string failure_text(const StoreError& error);

// Windows credential calls: the text of a system error code, and its kind (a missing logon
// session's store is unreachable; ERROR_NOT_FOUND is no failure and never gets here).
[[nodiscard]] std::string windows_error_text(std::uint32_t code);
[[nodiscard]] StoreError windows_failure(std::uint32_t code);

} // namespace parvel::secure
