#pragma once

// The fuzz targets' check: a violated property prints what was violated and the input, then
// aborts so that libFuzzer keeps the input as a crash.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace parvel::fuzz {

inline void require(bool ok, const char* what, std::string_view input) {
    if (ok)
        return;
    std::fprintf(stderr, "violated: %s\ninput: %.*s\n", what, static_cast<int>(input.size()),
                 input.data());
    std::abort();
}

} // namespace parvel::fuzz
