#include "shell/headless/stdio_lines.hpp"

#include <algorithm>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>

namespace parvel::shell {

// The C run time of Windows has no getline: the stream is read a byte at a time under one lock.
LineRead read_line(std::FILE* in, std::string& line, std::size_t max) {
    line.clear();
    bool got = false;
    bool too_long = false;
    ::_lock_file(in);
    for (int c = _getc_nolock(in); c != EOF; c = _getc_nolock(in)) {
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
    ::_unlock_file(in);
    if (!got) {
        return LineRead::end;
    }
    return too_long ? LineRead::too_long : LineRead::line;
}

void use_binary_mode(std::FILE* stream) {
    (void)::_setmode(::_fileno(stream), _O_BINARY);
}

} // namespace parvel::shell
