#include "shell/headless/stdio_lines.hpp"

#include <stdio.h>

namespace parvel::shell {

// A byte at a time under one lock (getline would gather a line of any length first).
LineRead read_line(std::FILE* in, std::string& line, std::size_t max) {
    ::flockfile(in);
    const LineRead read = read_line_from([in] { return ::getc_unlocked(in); }, line, max);
    ::funlockfile(in);
    return read;
}

void use_binary_mode(std::FILE* /*stream*/) {}

} // namespace parvel::shell
