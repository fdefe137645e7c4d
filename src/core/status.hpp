#pragma once

#include <expected>
#include <string>

namespace parvel {

// The result of a step that gives nothing back: nothing when it worked, else the one-line text
// of why it did not.
using Status = std::expected<void, std::string>;

} // namespace parvel
