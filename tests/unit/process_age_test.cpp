// The start time in a /proc stat text, whatever the command name holds, and this process's age.

#include <gtest/gtest.h>

#include "shell/gtk/process_age.hpp"

namespace {

using parvel::shell::gtk::process_age_ms;
using parvel::shell::gtk::stat_start_ticks;

TEST(ProcessAge, StartTimeIsTheTwentySecondField) {
    // pid (comm) state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime
    // stime cutime cstime priority nice threads itrealvalue starttime vsize ...
    const std::string tail = " S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 20 0 9 0 123456 999 1";
    struct Case {
        std::string stat;
        std::optional<std::uint64_t> ticks;
    };
    const Case cases[] = {
        {"42 (parvel)" + tail, 123456},
        {"42 (a) b (c) d)" + tail, 123456}, // a name with spaces and parentheses
        {"42 (parvel) S 1 2 3", std::nullopt},
        {"no parenthesis at all", std::nullopt},
        {"42 (parvel) S 1 2 3 4 5 6 7 8 9 10 11 12 13 14 20 0 9 0 12x 5", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stat);
        EXPECT_EQ(stat_start_ticks(c.stat), c.ticks);
    }
}

TEST(ProcessAge, ThisProcessIsYoungerThanTheMachineAndNotFromTheFuture) {
    const auto age = process_age_ms();
    ASSERT_TRUE(age);
    // The kernel's start counts in ticks, so a fresh process may look up to a tick older.
    EXPECT_GT(*age, -20.0);
    EXPECT_LT(*age, 10 * 60 * 1000.0);
}

} // namespace
