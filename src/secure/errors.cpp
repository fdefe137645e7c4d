#include "secure/errors.hpp"

namespace parvel::secure {

std::string failure_text(const StoreError& error) {
    const char* prefix = error.kind == StoreError::Kind::unreachable
                             ? "Couldn't access platform storage: "
                             : "Platform failure: ";
    return prefix + error.text;
}

std::string windows_error_text(std::uint32_t code) {
    switch (code) {
    case 87:
        return "Windows ERROR_INVALID_PARAMETER";
    case 1004:
        return "Windows ERROR_INVALID_FLAGS";
    case 1168:
        return "Windows ERROR_NOT_FOUND";
    case 1312:
        return "Windows ERROR_NO_SUCH_LOGON_SESSION";
    case 2202:
        return "Windows ERROR_BAD_USERNAME";
    default:
        return "Windows error code " + std::to_string(code);
    }
}

StoreError windows_failure(std::uint32_t code) {
    constexpr std::uint32_t no_such_logon_session = 1312;
    return {.kind = code == no_such_logon_session ? StoreError::Kind::unreachable
                                                  : StoreError::Kind::failed,
            .text = windows_error_text(code)};
}

} // namespace parvel::secure
