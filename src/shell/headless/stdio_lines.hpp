#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "shell/page_request.hpp"

namespace parvel::shell {

// The longest input line: a raw invoke body of `max_invoke_body` bytes in base64, and room for
// the rest of the call (id, command, headers). Anything longer is refused, not gathered.
inline constexpr std::size_t max_line_bytes =
    (max_invoke_body + 2) / 3 * 4 + (std::size_t{64} << 10);

// What is kept of a line that is too long: enough for the id that comes first in a call, so its
// caller gets an answer.
inline constexpr std::size_t long_line_head = 4096;

enum class LineRead { line, too_long, end };

// The next line of `in`, its newline kept, in `line`; `end` once the input has ended with
// nothing more read. A line may hold any byte, NUL too (linux/, windows/). A line of more than
// `max` bytes, newline included, is read to its end and dropped: `too_long`, and `line` holds its
// first `long_line_head` bytes.
[[nodiscard]] LineRead read_line(std::FILE* in, std::string& line,
                                 std::size_t max = max_line_bytes);

// Bytes pass through `stream` as they are: Windows' text mode would turn a written LF into
// CR LF and stop reading at a Ctrl-Z. Nothing to do on Linux.
void use_binary_mode(std::FILE* stream);

} // namespace parvel::shell
