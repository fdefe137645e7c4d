// When the web view's content process ends: load the client again, or give up on a process
// that keeps dying.
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "shell/web_process_rules.hpp"

namespace parvel::shell {
namespace {

using namespace std::chrono_literals;
using Action = WebProcessEnds::Action;

TEST(WebProcessEnds, GivesUpOnlyWhenTheLimitIsReachedWithinTheWindow) {
    struct Case {
        const char* name;
        int limit;
        std::chrono::seconds window;
        // The times of the ends, in seconds from the start, and what each one answers.
        std::vector<std::pair<int, Action>> ends;
    };
    const auto r = Action::reload;
    const auto g = Action::give_up;
    const Case cases[] = {
        {"a single end reloads", 3, 60s, {{0, r}}},
        {"three ends in a minute give up", 3, 60s, {{0, r}, {10, r}, {20, g}}},
        {"all three at the same moment", 3, 60s, {{5, r}, {5, r}, {5, g}}},
        {"ends spread wider than the window keep reloading",
         3,
         60s,
         {{0, r}, {40, r}, {80, r}, {120, r}, {160, r}}},
        // At 60 the end at 0 is exactly a window old and no longer counts.
        {"the window's edge", 3, 60s, {{0, r}, {30, r}, {60, r}, {89, g}}},
        {"one second inside the edge", 3, 60s, {{0, r}, {30, r}, {59, g}}},
        {"it keeps giving up while the ends keep coming", 3, 60s, {{0, r}, {1, r}, {2, g}, {3, g}}},
        // After a pause longer than the window a reload (for example the user's) starts afresh.
        {"a calm spell starts afresh",
         3,
         60s,
         {{0, r}, {1, r}, {2, g}, {200, r}, {201, r}, {202, g}}},
        {"a limit of one never reloads", 1, 60s, {{0, g}, {500, g}}},
        {"a limit below one never reloads", 0, 60s, {{0, g}}},
        {"a larger limit", 5, 10s, {{0, r}, {1, r}, {2, r}, {3, r}, {4, g}}},
        {"a short window", 2, 1s, {{0, r}, {1, r}, {2, r}, {2, g}}},
    };
    for (const auto& c : cases) {
        WebProcessEnds ends(c.limit, c.window);
        const std::chrono::steady_clock::time_point start{std::chrono::hours(1)};
        for (std::size_t i = 0; i < c.ends.size(); ++i) {
            auto [at, want] = c.ends[i];
            EXPECT_EQ(ends.on_end(start + std::chrono::seconds(at)), want)
                << c.name << ", end " << i << " at " << at << " s";
        }
    }
}

TEST(WebProcessEnds, TheDefaultsGiveUpOnTheThirdEndInAMinute) {
    WebProcessEnds ends;
    const std::chrono::steady_clock::time_point start{std::chrono::hours(1)};
    EXPECT_EQ(ends.on_end(start), Action::reload);
    EXPECT_EQ(ends.on_end(start + 59s), Action::reload);
    EXPECT_EQ(ends.on_end(start + 60s), Action::reload); // the first no longer counts
    EXPECT_EQ(ends.on_end(start + 61s), Action::give_up);
}

} // namespace
} // namespace parvel::shell
