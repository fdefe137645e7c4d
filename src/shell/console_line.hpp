#pragma once

#include <string>
#include <string_view>

namespace parvel::shell {

// The line a development build writes on standard error for one console call of the page:
// "console LEVEL: TEXT". A level the console does not have reads "log"; line breaks and other
// control characters in the text are written as escapes, so one call is always one line.
[[nodiscard]] std::string console_line(std::string_view level, std::string_view text);

} // namespace parvel::shell
