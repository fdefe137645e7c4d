#pragma once

// The text the page gets when the package installation under pkexec did not succeed.

#include <string>
#include <string_view>

namespace parvel::updates {

// How the pkexec process ended: its exit status, which is the command's own once pkexec ran
// it, or the number of the signal that ended it.
struct ProcessEnd {
    int status = 0;
    bool signalled = false;
};

// "the update was not installed: " and the cause: for pkexec's own refusals (126: the consent
// question was dismissed; 127: not authorised, or no authority or agent could be asked) the
// first line pkexec wrote, else the program's status with apt's last "E: " line, or the first
// line written when there is none. `program` is the installing command's name.
[[nodiscard]] std::string install_failure(std::string_view program, ProcessEnd end,
                                          std::string_view errors);

} // namespace parvel::updates
