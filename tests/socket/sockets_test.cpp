// The socket table under load, in process: every task ends with one close and leaves nothing.
#include <condition_variable>
#include <future>

#include <gtest/gtest.h>

#include "peer_fixture.hpp"
#include "socket/task.hpp"
#include "url/url.hpp"

namespace parvel::testing {
namespace {

using namespace parvel::socket;

// What the tasks sent, per socket id.
class Recorder {
public:
    SocketEventSink sink(std::uint32_t id, std::function<void(const Json&)> on_event = {}) {
        return [this, id, on_event](shell::ChannelMessage m) {
            Json e = std::holds_alternative<Json>(m) ? std::get<Json>(m) : Json{{"t", "binary"}};
            {
                // Notified under the lock: the test may return, destroying the recorder, as
                // soon as the last close is counted.
                std::lock_guard lock(mutex_);
                events_[id].push_back(e);
                closes_ += e["t"] == "close";
                cv_.notify_all();
            }
            if (on_event) {
                on_event(e);
            }
        };
    }
    bool wait_closes(std::size_t n, std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, limit, [&] { return closes_ >= n; });
    }
    std::map<std::uint32_t, std::vector<Json>> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::uint32_t, std::vector<Json>> events_;
    std::size_t closes_ = 0;
};

class SocketsLoad : public ::testing::Test {
protected:
    void start(std::uint32_t id, std::string_view path, SocketEventSink events) {
        start_url(id, peer.wss(path), std::move(events));
    }
    void start_url(std::uint32_t id, const std::string& wss_url, SocketEventSink events) {
        auto executor = runtime.serial_executor();
        SocketTask task;
        task.id = id;
        task.url = *url::parse(wss_url);
        task.events = std::move(events);
        task.queue = sockets->open(id, executor);
        task.sockets = sockets;
        task.client = client;
        runtime.spawn_on(executor, run_socket(std::move(task)));
    }

    SocketPeer peer;
    Runtime runtime;
    std::shared_ptr<Sockets> sockets = std::make_shared<Sockets>();
    net::NetSetup network = net::NetSetup::build("test", peer.ca_file()).value();
    std::shared_ptr<SocketClient> client =
        SocketClient::create(network, {.api_origins = peer.origin()}).value();
};

TEST_F(SocketsLoad, ThousandSocketsOpenedAndClosedLeaveTheTableEmpty) {
    constexpr std::uint32_t count = 1000;
    Recorder recorder;
    for (std::uint32_t id = 1; id <= count; ++id) {
        // Even ids close as soon as they open; odd ids are closed while still connecting.
        start(id, "/echo", recorder.sink(id, [this, id](const Json& e) {
            if (e["t"] == "open") {
                sockets->send(id, {SocketCommand::Kind::close, "bye", 1000});
            }
        }));
        if (id % 2 == 1) {
            sockets->send(id, {SocketCommand::Kind::close, "", 1000});
        }
    }
    ASSERT_TRUE(recorder.wait_closes(count, std::chrono::seconds(120)));
    EXPECT_EQ(sockets->size(), 0u);
    for (const auto& [id, events] : recorder.events()) {
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back()["t"], "close") << id;
        std::size_t closes = 0;
        std::size_t opens = 0;
        for (const auto& e : events) {
            closes += e["t"] == "close";
            opens += e["t"] == "open";
        }
        EXPECT_EQ(closes, 1u) << id;
        EXPECT_LE(opens, 1u) << id;
        if (opens == 1) {
            EXPECT_EQ(events.front()["t"], "open") << id;
        }
    }
}

// The limits, shortened so that the test need not wait for the shipped 20 and 30 seconds.
TEST_F(SocketsLoad, ConnectLimitCoversTlsSetUpAndHandshakeLimitTheRest) {
    using std::chrono::milliseconds;
    struct Case {
        std::string url;
        milliseconds connect;
        milliseconds handshake;
        std::string error;
    };
    const Case cases[] = {
        // TCP connects, the TLS set-up never finishes: the connect limit ends it.
        {"wss://localhost:" + std::to_string(peer.stall_port()) + "/", milliseconds(300),
         milliseconds(60'000), "error sending request: tls handshake error: connection timed out"},
        // Connected and secured, the upgrade never answered: the handshake limit ends it.
        {peer.wss("/silent"), milliseconds(60'000), milliseconds(300), "handshake timed out"},
    };
    Recorder recorder;
    std::uint32_t id = 0;
    for (const auto& c : cases) {
        client = SocketClient::create(network, {.api_origins = peer.origin(),
                                                .connect_timeout = c.connect,
                                                .handshake_timeout = c.handshake})
                     .value();
        ++id;
        start_url(id, c.url, recorder.sink(id));
        // Far below the other limit of the case: only the limit under test can have ended it.
        ASSERT_TRUE(recorder.wait_closes(id, std::chrono::seconds(20))) << c.url;
        EXPECT_EQ(recorder.events()[id],
                  (std::vector<Json>{{{"t", "error"}, {"message", c.error}},
                                     {{"t", "close"}, {"code", 1006}, {"reason", ""}}}))
            << c.url;
    }
    EXPECT_EQ(sockets->size(), 0u);
}

// The closing limit, shortened likewise: a server that never answers our close frame.
TEST_F(SocketsLoad, ClosingLimitEndsAnUnansweredClose) {
    client = SocketClient::create(network, {.api_origins = peer.origin(),
                                            .closing_timeout = std::chrono::milliseconds(300)})
                 .value();
    Recorder recorder;
    std::promise<void> opened;
    start(1, "/no-close-reply", recorder.sink(1, [&](const Json& e) {
        if (e["t"] == "open") {
            opened.set_value();
        }
    }));
    ASSERT_EQ(opened.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    ASSERT_TRUE(sockets->send(1, {SocketCommand::Kind::close, "bye", 1000}));
    // Below the shipped five seconds: only the shortened limit can have ended it, and the
    // server's missing answer makes it a 1006.
    ASSERT_TRUE(recorder.wait_closes(1, std::chrono::seconds(4)));
    EXPECT_EQ(recorder.events()[1].back(), Json({{"t", "close"}, {"code", 1006}, {"reason", ""}}));
    EXPECT_EQ(sockets->size(), 0u);
}

TEST_F(SocketsLoad, ReusedIdBelongsToTheNewSocket) {
    Recorder recorder;
    std::promise<void> first_open;
    start(5, "/echo", recorder.sink(5, [&](const Json& e) {
        if (e["t"] == "open") {
            first_open.set_value();
        }
    }));
    first_open.get_future().wait();
    std::promise<void> second_open;
    std::promise<void> echoed;
    start(5, "/echo", recorder.sink(6, [&](const Json& e) {
        if (e["t"] == "open") {
            second_open.set_value();
        } else if (e["t"] == "text") {
            echoed.set_value();
        }
    }));
    // The replaced socket closes as if the page had let go of it: within the five-second closing
    // limit and the reader's stop, given generous room for a loaded machine.
    ASSERT_TRUE(recorder.wait_closes(1, std::chrono::seconds(30)));
    second_open.get_future().wait();
    EXPECT_EQ(recorder.events()[5].back(), Json({{"t", "close"}, {"code", 1001}, {"reason", ""}}));
    // The finished first task did not take the second one's entry with it.
    EXPECT_EQ(sockets->size(), 1u);
    EXPECT_TRUE(sockets->send(5, {SocketCommand::Kind::text, "still here", 0}));
    ASSERT_EQ(echoed.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
    sockets->clear();
    ASSERT_TRUE(recorder.wait_closes(2, std::chrono::seconds(10)));
    auto second = recorder.events()[6];
    EXPECT_EQ(second[1], Json({{"t", "text"}, {"data", "still here"}}));
    EXPECT_EQ(second.back()["code"], 1001);
    EXPECT_EQ(sockets->size(), 0u);
}

// Texts queued faster than they can go out leave in batches: each must still arrive whole and
// in order, small ones and ones larger than a batch alike.
TEST_F(SocketsLoad, QueuedTextsArriveWholeAndInOrderBeforeTheClose) {
    Recorder recorder;
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i) {
        // Every 500th is larger than a whole batch.
        const std::size_t size = i % 500 == 7 ? 300'000 : 1 + (i * 37) % 900;
        std::string text = std::to_string(i) + ":";
        text.resize(size, static_cast<char>('a' + i % 26));
        texts.push_back(std::move(text));
    }
    std::promise<void> opened;
    std::promise<void> all_echoed;
    std::size_t echoes = 0;
    start(1, "/echo", recorder.sink(1, [&](const Json& e) {
        if (e["t"] == "open") {
            opened.set_value();
        } else if (e["t"] == "text" && ++echoes == texts.size()) {
            all_echoed.set_value();
        }
    }));
    opened.get_future().wait();
    for (const auto& text : texts) {
        ASSERT_TRUE(sockets->send(1, {SocketCommand::Kind::text, text, 0}));
    }
    ASSERT_EQ(all_echoed.get_future().wait_for(std::chrono::seconds(60)),
              std::future_status::ready);
    ASSERT_TRUE(sockets->send(1, {SocketCommand::Kind::close, "done", 4000}));
    ASSERT_TRUE(recorder.wait_closes(1, std::chrono::seconds(30)));
    auto events = recorder.events()[1];
    ASSERT_EQ(events.size(), texts.size() + 2) << "open, every echo, close";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        ASSERT_EQ(events[i + 1]["t"], "text") << i;
        ASSERT_EQ(events[i + 1]["data"].get_ref<const std::string&>(), texts[i]) << i;
    }
    EXPECT_EQ(events.back(), Json({{"t", "close"}, {"code", 4000}, {"reason", "done"}}));
}

} // namespace
} // namespace parvel::testing
