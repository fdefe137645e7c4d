#include <thread>

#include <gtest/gtest.h>

#include "links/arrivals.hpp"
#include "links/router.hpp"

namespace parvel::links {
namespace {

TEST(Arrivals, EachItemIsTakenExactlyOnceUnderConcurrentPushes) {
    Arrivals arrivals;
    constexpr int per_thread = 2000;
    std::vector<std::thread> pushers;
    for (int t = 0; t < 3; ++t) {
        pushers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) {
                arrivals.push_link(std::to_string(t) + ":" + std::to_string(i));
            }
        });
    }
    std::vector<std::string> taken;
    std::thread taker([&] {
        while (taken.size() < 3 * per_thread) {
            auto batch = arrivals.take_links();
            taken.insert(taken.end(), batch.begin(), batch.end());
        }
    });
    for (auto& p : pushers) {
        p.join();
    }
    taker.join();
    ASSERT_EQ(taken.size(), 3u * per_thread);
    // Per producer, order is kept.
    std::vector<int> next(3, 0);
    for (const auto& item : taken) {
        int t = item[0] - '0';
        EXPECT_EQ(item, std::to_string(t) + ":" + std::to_string(next[t]++));
    }
    EXPECT_TRUE(arrivals.take_links().empty());
    EXPECT_TRUE(arrivals.take_opened().empty());
}

TEST(LaunchUrl, IsASingleAbsoluteUrlOfOurScheme) {
    EXPECT_TRUE(launch_url({"parvel://chat/9"}));
    EXPECT_TRUE(launch_url({"PARVEL:x"}));
    EXPECT_FALSE(launch_url({}));
    EXPECT_FALSE(launch_url({"--hidden", "parvel://chat/9"}));
    EXPECT_FALSE(launch_url({"parvel://chat/9", "parvel://chat/9"}));
    EXPECT_FALSE(launch_url({"parvelx://chat/9"}));
    EXPECT_FALSE(launch_url({"/chat/9"}));
    EXPECT_FALSE(launch_url({"parvel://[::1"}));
}

TEST(OpenedPath, StartsWithOneSlash) {
    EXPECT_TRUE(is_opened_path("/"));
    EXPECT_TRUE(is_opened_path("/chats/42?x=//y"));
    EXPECT_FALSE(is_opened_path("//host"));
    EXPECT_FALSE(is_opened_path(""));
    EXPECT_FALSE(is_opened_path("chats"));
    EXPECT_FALSE(is_opened_path("\\/x"));
}

} // namespace
} // namespace parvel::links
