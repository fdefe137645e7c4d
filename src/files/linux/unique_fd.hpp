#pragma once

#include <unistd.h>

#include "core/handle.hpp"

namespace parvel::files {

// Owns a file descriptor; -1 owns nothing.
class UniqueFd : public core::Handle<int, ::close, -1> {
public:
    using Handle::Handle;

    [[nodiscard]] bool valid() const { return static_cast<bool>(*this); }
    // Closes now and answers close's result: a delayed write error shows here.
    [[nodiscard]] int close() { return ::close(release()); }
};

} // namespace parvel::files
