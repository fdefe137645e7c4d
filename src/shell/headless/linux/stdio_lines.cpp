#include "shell/headless/stdio_lines.hpp"

#include <algorithm>
#include <stdio.h>

namespace parvel::shell {

// A byte at a time under one lock (getline would gather a line of any length first).
LineRead read_line(std::FILE* in, std::string& line, std::size_t max) {
    line.clear();
    bool got = false;
    bool too_long = false;
    ::flockfile(in);
    for (int c = ::getc_unlocked(in); c != EOF; c = ::getc_unlocked(in)) {
        got = true;
        if (!too_long && line.size() == max) {
            too_long = true;
            line.resize(std::min(line.size(), long_line_head));
            line.shrink_to_fit();
        }
        if (!too_long) {
            line += static_cast<char>(c);
        }
        if (c == '\n') {
            break;
        }
    }
    ::funlockfile(in);
    if (!got) {
        return LineRead::end;
    }
    return too_long ? LineRead::too_long : LineRead::line;
}

void use_binary_mode(std::FILE* /*stream*/) {}

} // namespace parvel::shell
