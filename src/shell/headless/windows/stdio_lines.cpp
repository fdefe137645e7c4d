#include "shell/headless/stdio_lines.hpp"

#include <fcntl.h>
#include <io.h>
#include <stdio.h>

namespace parvel::shell {

// The C run time of Windows has no getline: the stream is read a byte at a time under one lock.
LineRead read_line(std::FILE* in, std::string& line, std::size_t max) {
    ::_lock_file(in);
    const LineRead read = read_line_from([in] { return _getc_nolock(in); }, line, max);
    ::_unlock_file(in);
    return read;
}

void use_binary_mode(std::FILE* stream) {
    (void)::_setmode(::_fileno(stream), _O_BINARY);
}

} // namespace parvel::shell
