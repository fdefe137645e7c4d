#include "core/failure_text.hpp"

#include <cstdio>

namespace parvel {
namespace {

// "(0x80040154)".
std::string code_in_parentheses(std::uint32_t code) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "(0x%08X)", static_cast<unsigned>(code));
    return digits;
}

} // namespace

std::string call_failed(std::string_view call, unsigned long error) {
    return std::string(call) + " failed (error " + std::to_string(error) + ")";
}

std::string hresult_failed(std::string_view call, long result) {
    return std::string(call) + " failed " + code_in_parentheses(static_cast<std::uint32_t>(result));
}

std::string hresult_text(std::string_view message, std::uint32_t code) {
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n' ||
                                message.back() == ' ' || message.back() == '.')) {
        message.remove_suffix(1);
    }
    if (message.empty()) {
        return code_in_parentheses(code);
    }
    return std::string(message) + ' ' + code_in_parentheses(code);
}

} // namespace parvel
