#include "http/client.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>
#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#endif

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>
#ifdef _WIN32
#include <boost/asio/ip/tcp.hpp>
#else
#include <boost/asio/posix/stream_descriptor.hpp>
#endif
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "http/failure.hpp"
#include "http/h2_events.hpp"
#include "http/head.hpp"
#include "http/keepalive.hpp"
#include "net/limits.hpp"

namespace parvel::http {

// The TLS sessions the client's connections resume, shared by every transfer. The share handle
// is locked because a transfer's easy handle may be cleaned up on a consumer's thread.
class SessionShare {
public:
    SessionShare() : share_(curl_share_init()) {
        if (CURLSH* s = share_.get()) {
            curl_share_setopt(s, CURLSHOPT_LOCKFUNC, &SessionShare::lock);
            curl_share_setopt(s, CURLSHOPT_UNLOCKFUNC, &SessionShare::unlock);
            curl_share_setopt(s, CURLSHOPT_USERDATA, this);
            curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
            curl_share_setopt(s, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        }
    }
    SessionShare(const SessionShare&) = delete;
    SessionShare& operator=(const SessionShare&) = delete;
    [[nodiscard]] CURLSH* get() const { return share_.get(); }

private:
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<SessionShare*>(self)->mutexes_[index(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<SessionShare*>(self)->mutexes_[index(data)].unlock();
    }
    static std::size_t index(curl_lock_data data) {
        auto i = static_cast<std::size_t>(data);
        return i < CURL_LOCK_DATA_LAST ? i : 0;
    }
    ShareHandle share_;
    std::mutex mutexes_[CURL_LOCK_DATA_LAST];
};

struct Transfer::State {
    explicit State(const asio::any_io_executor& ex) : wake(ex) {}

    // Set up by start(); then touched on the client's thread only. The share outlives the easy
    // handle that uses it.
    std::shared_ptr<SessionShare> share;
    EasyHandle easy;
    HeaderLines header_lines;
    char errbuf[CURL_ERROR_SIZE] = {};
    RequestBody body;
    std::size_t text_offset = 0;
    std::optional<std::uint64_t> length; // announced size of a streamed body
    std::uint64_t sent = 0;              // streamed bytes handed to curl
    Bytes chunk;                         // the upload chunk curl is reading from
    std::size_t chunk_offset = 0;
    bool upload_ended = false;
    std::optional<std::string> abort_cause; // why a callback of ours ended the transfer
    bool receive_pending = false;
    bool send_paused = false;
    bool in_multi = false;
    ResponseHead parsing;
    std::size_t head_bytes = 0; // every header line so far, informational answers included
    bool head_seen = false;
    // HTTP/2: the stream the request went out on, and its connection; `unprocessed`
    // once a GOAWAY on that connection shows the server never saw the stream. Such a request is
    // sent again once (`resent`), on another connection.
    std::optional<std::uint32_t> stream;
    void* stream_connection = nullptr; // its TLS connection, as the connection's name
    bool unprocessed = false;
    bool resent = false;
    std::atomic<bool> cancelled{false};
    ClientCore* core = nullptr;
    std::weak_ptr<Transfer> self;

    // Shared with the consumer.
    std::mutex mutex;
    std::optional<std::expected<ResponseHead, std::string>> head;
    std::deque<Bytes> chunks;
    std::size_t buffered = 0;
    bool done = false;
    std::optional<std::string> error;
    bool recv_paused = false;
    bool resume_posted = false;
    Wakeup wake;
    bool wake_due = false; // client's thread only: queued in ClientCore::to_wake

    // Wakes the consumer: at once, or at the end of the curl action under way.
    void notify();

    void close_upload(bool complete) {
        if (auto* channel = std::get_if<std::shared_ptr<UploadChannel>>(&body)) {
            (*channel)->close(complete && (upload_ended || (length && sent == *length)));
        }
    }
};

namespace {

// A socket curl asked us to watch; Asio waits on it, curl closes it. A watch lasts until curl
// asks no more (which it does before it closes a socket). On Windows a connection's socket, which
// the client opens and closes for curl there, keeps its watch until curl closes it, also while
// the connection idles in curl's pool: each watch there holds a socket of its own (below), made
// once per connection rather than each time a pooled connection is taken again.
struct Watch {
#ifdef _WIN32
    // Windows waits on sockets through Asio's socket objects, which own their socket and close it
    // when they go. Their release(), which would give it back, fails under Wine 8.0 ("Unknown
    // error (10045)"), and the object then closed curl's socket later, when its number may
    // already name a new connection. So the object owns a duplicate of curl's socket: readiness
    // is the socket's, and closing the duplicate leaves curl's handle open.
    using Handle = asio::ip::tcp::socket;
    Watch(asio::io_context& io, curl_socket_t fd, boost::system::error_code& ec) : descriptor(io) {
        WSAPROTOCOL_INFOW info{};
        if (::WSADuplicateSocketW(fd, ::GetCurrentProcessId(), &info) != 0) {
            ec.assign(::WSAGetLastError(), boost::system::system_category());
            return;
        }
        const SOCKET copy = ::WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO,
                                         &info, 0, WSA_FLAG_OVERLAPPED);
        if (copy == INVALID_SOCKET) {
            ec.assign(::WSAGetLastError(), boost::system::system_category());
            return;
        }
        descriptor.assign(protocol_of(fd), copy, ec);
        if (ec) {
            ::closesocket(copy);
        }
    }

    // The protocol matters only to opening and binding, which this socket never does; it is
    // still the socket's own.
    static asio::ip::tcp protocol_of(curl_socket_t fd) {
        sockaddr_storage address{};
        int length = sizeof address;
        const bool v6 = ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
                        address.ss_family == AF_INET6;
        return v6 ? asio::ip::tcp::v6() : asio::ip::tcp::v4();
    }
    void let_go() {
        boost::system::error_code ignored;
        descriptor.close(ignored);
    }
#else
    using Handle = asio::posix::stream_descriptor;
    Watch(asio::io_context& io, curl_socket_t fd, boost::system::error_code& ec) : descriptor(io) {
        descriptor.assign(fd, ec);
    }
    void let_go() {
        (void)descriptor.release();
    }
#endif
    Handle descriptor;
    int what = 0;
    bool reading = false;
    bool writing = false;
    bool gone = false;
};

// The idle age, in whole seconds, past which curl refuses a pooled connection and closes it when
// it prunes its pool: curl compares whole seconds idle with "greater than", so this closes a
// connection once it has been idle for the limit rounded up to a second, never before.
long max_idle_seconds(std::chrono::milliseconds idle_limit) {
    auto whole = std::chrono::ceil<std::chrono::seconds>(idle_limit).count();
    return std::max(0L, static_cast<long>(whole) - 1);
}

// How many idle connections the pool keeps at most: the per-host cap for this many hosts.
constexpr long POOLED_HOSTS = 8;
long kept_connections(const ClientSettings& settings) {
    const auto per_host =
        static_cast<long>(settings.max_host_connections > 0 ? settings.max_host_connections : 16);
    return per_host * POOLED_HOSTS;
}

void* tls_connection(CURL* easy);

std::string endpoint(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    unsigned port = 0;
    if (address.ss_family == AF_INET) {
        const auto& a = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
        port = ntohs(a.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& a = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
        port = ntohs(a.sin6_port);
    }
    return std::string(text) + ":" + std::to_string(port);
}

// A socket's two endpoints as "local>remote" (addresses as inet_ntop writes them).
std::string socket_endpoints(curl_socket_t fd) {
    sockaddr_storage local{};
    sockaddr_storage remote{};
    socklen_t local_size = sizeof local;
    socklen_t remote_size = sizeof remote;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_size) != 0 ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &remote_size) != 0) {
        return {};
    }
    return endpoint(local) + ">" + endpoint(remote);
}

// The endpoints of a transfer's connection, in the same form, as curl tells them.
std::string transfer_endpoints(CURL* easy) {
    char* local_ip = nullptr;
    char* remote_ip = nullptr;
    long local_port = 0;
    long remote_port = 0;
    if (curl_easy_getinfo(easy, CURLINFO_LOCAL_IP, &local_ip) != CURLE_OK ||
        curl_easy_getinfo(easy, CURLINFO_LOCAL_PORT, &local_port) != CURLE_OK ||
        curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &remote_ip) != CURLE_OK ||
        curl_easy_getinfo(easy, CURLINFO_PRIMARY_PORT, &remote_port) != CURLE_OK || !local_ip ||
        !remote_ip || local_port == 0) {
        return "none";
    }
    return std::string(local_ip) + ":" + std::to_string(local_port) + ">" + remote_ip + ":" +
           std::to_string(remote_port);
}

} // namespace

struct ClientCore {
    explicit ClientCore(ClientSettings s, asio::any_io_executor w)
        : settings(std::move(s)), waits(std::move(w)), timer(io), upkeep_timer(io),
          keepalive_timer(io) {}

    ClientSettings settings;
    asio::any_io_executor waits; // where consumers' channels live
    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
    std::thread thread;
    // Set when the thread's run ends, the io_context out of work or stopped.
    std::promise<void> ran_out;
    MultiHandle multi;
    asio::steady_timer timer;
    std::unordered_map<curl_socket_t, std::shared_ptr<Watch>> watches;
    // The connections' sockets, opened and closed by the client for curl (Windows only).
    std::unordered_set<curl_socket_t> connections;
    std::unordered_map<Transfer::State*, std::shared_ptr<Transfer>> active;
    std::atomic<std::size_t> active_count{0};
    bool closing = false;
    // Set once by Client::close; start() refuses from then on.
    std::atomic<bool> closed{false};

    // Idle connections: curl closes a pooled connection only when a later transfer looks for
    // one, so the client closes the whole pool itself once no transfer has run for the limit.
    asio::steady_timer upkeep_timer;
    bool upkeep_armed = false;
    std::chrono::steady_clock::time_point upkeep_at;
    std::chrono::steady_clock::time_point idle_since = std::chrono::steady_clock::now();
    bool pooled = false; // connections may be in the pool
    std::atomic<std::size_t> idle_close_count{0};

    // While transfers run, curl closes a pooled connection idle past CURLOPT_MAXAGE_CONN only
    // when a transfer looks for a connection (libcurl 7.88 prunes its pool in create_conn, at
    // most once a second). When a connection may have passed the limit, the client lets a probe
    // transfer look: it connects to a Unix socket path that is no socket, which fails at once
    // without touching the network.
    struct Ended {
        std::chrono::steady_clock::time_point first, last;
    };
    std::deque<Ended> ended; // when transfers left connections in the pool, a second each
    EasyHandle probe;
    bool probing = false;

    std::shared_ptr<SessionShare> share;

    // Inside curl_multi_socket_action, the consumers' wake-ups wait for its end: one read of the
    // socket often brings a small answer's head, its body and its end, and a consumer woken at
    // the head would miss the rest and pay a further wait (and, in the page, a round trip) for
    // it. Each transfer is woken once per action, with everything the action delivered.
    bool in_action = false;
    std::vector<std::shared_ptr<Transfer>> to_wake;

    // HTTP/2 keep-alive pings while requests are open (the exchange client only). libcurl 7.88
    // sends pings only from curl_easy_upkeep, which does nothing for transfers of a multi
    // handle, and has no timeout for their answer; so the client sends them itself, between
    // curl's writes, into the connection's TLS stream, and takes any bytes that arrive after one
    // as its answer. Connections are named by their TLS object.
    asio::steady_timer keepalive_timer;
    bool keepalive_armed = false;
    std::chrono::steady_clock::time_point keepalive_at;
    std::unordered_map<void*, KeepalivePing> pings;
    std::unordered_map<void*, curl_socket_t> connection_sockets;
    // When bytes last arrived on each socket.
    std::unordered_map<curl_socket_t, std::chrono::steady_clock::time_point> heard;
    std::uint64_t pings_sent = 0;

    // The curl handles above, made by the first request (see ready()).
    std::once_flag ready_once;
    std::optional<std::string> not_ready; // why they could not be made

    // curl's global set-up initialises OpenSSL: about 1.5 MB of its code is paged in and a few
    // milliseconds go by. So the curl side of the client is made when its first request starts,
    // not when the client is built at start-up, before the window. Answers why it could not be.
    std::optional<std::string> ready() {
        std::call_once(ready_once, [this] {
            static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
            if (global != CURLE_OK) {
                not_ready = std::string("cannot initialise libcurl: ") + curl_easy_strerror(global);
                return;
            }
            share = std::make_shared<SessionShare>();
            multi = make_multi(this);
            if (!multi || !share->get()) {
                not_ready = "cannot create the HTTP client";
            }
        });
        return not_ready;
    }

    static MultiHandle make_multi(ClientCore* core) {
        MultiHandle m(curl_multi_init());
        if (m) {
            curl_multi_setopt(m.get(), CURLMOPT_SOCKETFUNCTION, &ClientCore::on_socket);
            curl_multi_setopt(m.get(), CURLMOPT_SOCKETDATA, core);
            curl_multi_setopt(m.get(), CURLMOPT_TIMERFUNCTION, &ClientCore::on_timer);
            curl_multi_setopt(m.get(), CURLMOPT_TIMERDATA, core);
            curl_multi_setopt(m.get(), CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
            // curl's default of 100 streams makes every transfer beyond them open a connection
            // of its own while the first is still being set up; the server's own limit still
            // applies.
            curl_multi_setopt(m.get(), CURLMOPT_MAX_CONCURRENT_STREAMS, 1000L);
            // Transfers beyond the cap wait in curl's queue and take the next free connection.
            curl_multi_setopt(m.get(), CURLMOPT_MAX_HOST_CONNECTIONS,
                              static_cast<long>(core->settings.max_host_connections));
            // Unset, curl's pool holds four connections per transfer in its hands and closes the
            // rest as transfers end, so a burst's connections were gone milliseconds after it.
            // Every connection the per-host cap allows stays, for a few hosts, until the idle
            // rule closes it.
            curl_multi_setopt(m.get(), CURLMOPT_MAXCONNECTS, kept_connections(core->settings));
        }
        return m;
    }

    // A pooled connection may pass the idle limit this long after its last transfer ended.
    std::chrono::seconds closing_age() const {
        return std::chrono::seconds(max_idle_seconds(settings.idle_limit) + 1);
    }

    // When upkeep next has something to do: closing the whole pool once no transfer has run
    // for the limit, or probing when a connection may have passed it (again a second later, as
    // curl may have skipped the first prune). Nothing while nothing can come due. Waking at
    // these times, rather than on a fixed tick, closes a connection at the limit, not up to a
    // tick after it.
    [[nodiscard]] std::optional<std::chrono::steady_clock::time_point>
    upkeep_due(std::chrono::steady_clock::time_point now) const {
        if (!pooled) {
            return std::nullopt;
        }
        std::optional<std::chrono::steady_clock::time_point> due;
        if (active.empty()) {
            due = idle_since + settings.idle_limit;
        }
        if (!ended.empty()) {
            auto at = ended.front().last + closing_age();
            if (at <= now) {
                at = now + std::chrono::seconds(1);
            }
            due = due ? std::min(*due, at) : at;
        }
        return due;
    }

    void arm_upkeep() {
        const auto due = upkeep_due(std::chrono::steady_clock::now());
        if (closing || !due || (upkeep_armed && upkeep_at <= *due)) {
            return;
        }
        upkeep_armed = true;
        upkeep_at = *due;
        upkeep_timer.expires_at(*due);
        upkeep_timer.async_wait([this](boost::system::error_code ec) {
            if (ec || closing) {
                return; // replaced by an earlier time, or closing
            }
            upkeep_armed = false;
            upkeep();
            arm_upkeep();
        });
    }

    // Closes pooled connections idle for the limit. With no transfer in curl's hands for that
    // long, that is every one of them: a fresh multi handle takes over, and cleaning up the old
    // one closes them (with TLS close and HTTP/2 GOAWAY). Otherwise, once one may have passed
    // the limit, a probe lets curl close those that have.
    void upkeep() {
        auto now = std::chrono::steady_clock::now();
        if (!pooled) {
            return;
        }
        if (!active.empty() || now - idle_since < settings.idle_limit) {
            // Some connections may have carried a transfer within the limit, others not.
            if (prune_due(now)) {
                start_probe();
            }
            return;
        }
        MultiHandle fresh = make_multi(this);
        if (!fresh) {
            return;
        }
        stop_probe();
        MultiHandle old = std::exchange(multi, std::move(fresh));
        old.reset();
        pooled = false;
        ended.clear();
        idle_close_count.fetch_add(1);
    }

    void note_end(std::chrono::steady_clock::time_point now) {
        if (ended.empty() || now - ended.back().first >= std::chrono::seconds(1)) {
            ended.push_back({now, now});
        } else {
            ended.back().last = now;
        }
    }

    // Whether a connection left in the pool may have passed the idle limit. A second of grace
    // keeps an end until a probe has run at least a second after it came due, since curl skips
    // a prune within a second of the last.
    bool prune_due(std::chrono::steady_clock::time_point now) {
        bool due = false;
        while (!ended.empty() && ended.front().last + closing_age() <= now) {
            due = true;
            if (ended.front().last + closing_age() + std::chrono::seconds(1) > now) {
                break;
            }
            ended.pop_front();
        }
        return due;
    }

    void start_probe() {
        if (probing) {
            return;
        }
        if (!probe) {
            probe.reset(curl_easy_init());
            if (!probe) {
                return;
            }
            CURL* h = probe.get();
            bool ok = true;
            auto set = [&](CURLoption option, auto value) {
                ok = ok && curl_easy_setopt(h, option, value) == CURLE_OK;
            };
            set(CURLOPT_NOSIGNAL, 1L);
            set(CURLOPT_URL, "http://localhost/");
            set(CURLOPT_PROTOCOLS_STR, "http");
            set(CURLOPT_PROXY, "");
            // A device, never a socket: the connect fails at once, after curl has pruned.
            set(CURLOPT_UNIX_SOCKET_PATH, "/dev/null");
            set(CURLOPT_FRESH_CONNECT, 1L);
            set(CURLOPT_CONNECTTIMEOUT_MS, 1000L);
            // The prune judges every pooled connection by the looking transfer's limit.
            set(CURLOPT_MAXAGE_CONN, max_idle_seconds(settings.idle_limit));
            set(CURLOPT_PRIVATE, static_cast<void*>(nullptr));
            if (!ok) {
                probe.reset();
                return;
            }
        }
        if (curl_multi_add_handle(multi.get(), probe.get()) == CURLM_OK) {
            probing = true;
        }
    }

    void stop_probe() {
        if (probing) {
            curl_multi_remove_handle(multi.get(), probe.get());
            probing = false;
        }
    }

    // --- curl's multi callbacks (client thread) ---
    static int on_socket(CURL*, curl_socket_t fd, int what, void* self, void*) {
        static_cast<ClientCore*>(self)->watch(fd, what);
        return 0;
    }
    static int on_timer(CURLM*, long ms, void* self) {
        static_cast<ClientCore*>(self)->set_timer(ms);
        return 0;
    }

    void watch(curl_socket_t fd, int what) {
        if (closing) {
            return;
        }
        auto& w = watches[fd];
        if (!w) {
            boost::system::error_code ec;
            auto made = std::make_shared<Watch>(io, fd, ec);
            if (ec) {
                // Unwatched, the socket's transfer ends at its timeout instead of waiting for
                // ever; say why.
                std::fprintf(stderr, "the HTTP client cannot watch a socket: %s\n",
                             ec.message().c_str());
                watches.erase(fd);
                return;
            }
            w = std::move(made);
        }
        if (what == CURL_POLL_REMOVE && !connections.contains(fd)) {
            end_watch(fd);
            return;
        }
        // A connection that idles wants nothing (CURL_POLL_REMOVE is 0): its waits that are
        // still pending end unheeded.
        w->what = what;
        arm(fd, w);
    }

    // Stops watching before the socket is closed, so a reused descriptor number is never
    // confused with the old one.
    void end_watch(curl_socket_t fd) {
        auto it = watches.find(fd);
        if (it == watches.end()) {
            return;
        }
        auto w = it->second;
        watches.erase(it);
        heard.erase(fd);
        std::erase_if(connection_sockets, [fd](const auto& c) { return c.second == fd; });
        w->gone = true;
        boost::system::error_code ignored;
        w->descriptor.cancel(ignored);
        w->let_go();
    }

#ifdef _WIN32
    curl_socket_t open_socket(const curl_sockaddr& address) {
        curl_socket_t fd = ::socket(address.family, address.socktype, address.protocol);
        if (fd != CURL_SOCKET_BAD) {
            // A watch left for this number belongs to a socket closed without our knowing.
            end_watch(fd);
            connections.insert(fd);
        }
        return fd;
    }

    void close_socket(curl_socket_t fd) {
        connections.erase(fd);
        end_watch(fd);
        ::closesocket(fd);
    }
#endif

    void arm(curl_socket_t fd, const std::shared_ptr<Watch>& w) {
        if ((w->what & CURL_POLL_IN) && !w->reading) {
            w->reading = true;
            w->descriptor.async_wait(Watch::Handle::wait_read,
                                     [this, fd, w](boost::system::error_code ec) {
                                         w->reading = false;
                                         ready(fd, w, ec, CURL_POLL_IN, CURL_CSELECT_IN);
                                     });
        }
        if ((w->what & CURL_POLL_OUT) && !w->writing) {
            w->writing = true;
            w->descriptor.async_wait(Watch::Handle::wait_write,
                                     [this, fd, w](boost::system::error_code ec) {
                                         w->writing = false;
                                         ready(fd, w, ec, CURL_POLL_OUT, CURL_CSELECT_OUT);
                                     });
        }
    }

    void ready(curl_socket_t fd, const std::shared_ptr<Watch>& w, boost::system::error_code ec,
               int wanted, int event) {
        if (w->gone || closing) {
            return;
        }
        if (ec) {
            event = CURL_CSELECT_ERR;
        } else if (!(w->what & wanted)) {
            return;
        }
        if ((event & CURL_CSELECT_IN) != 0) {
            heard[fd] = std::chrono::steady_clock::now();
        }
        action(fd, event);
        if (!w->gone) {
            arm(fd, w);
        }
    }

    void set_timer(long ms) {
        if (closing) {
            return;
        }
        timer.cancel();
        if (ms < 0) {
            return;
        }
        timer.expires_after(std::chrono::milliseconds(ms));
        timer.async_wait([this](boost::system::error_code ec) {
            if (!ec && !closing) {
                action(CURL_SOCKET_TIMEOUT, 0);
            }
        });
    }

    void action(curl_socket_t fd, int event) {
        int running = 0;
        in_action = true;
        curl_multi_socket_action(multi.get(), fd, event, &running);
        finish_done();
        in_action = false;
        for (auto& t : to_wake) {
            t->state().wake_due = false;
            t->state().wake.notify();
        }
        to_wake.clear();
    }

    void finish_done() {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
            if (msg->msg != CURLMSG_DONE) {
                continue;
            }
            CURL* easy = msg->easy_handle;
            if (easy == probe.get()) {
                stop_probe();
                continue;
            }
            CURLcode code = msg->data.result;
            Transfer::State* state = nullptr;
            curl_easy_getinfo(easy, CURLINFO_PRIVATE, &state);
            auto it = active.find(state);
            if (it == active.end()) {
                curl_multi_remove_handle(multi.get(), easy);
                continue;
            }
            if (code != CURLE_OK && resend(*state)) {
                continue;
            }
            auto transfer = it->second;
            detach(it);
            complete(*state, code);
        }
    }

    // A GOAWAY arrived on `connection`: the requests on its streams above `last` were never
    // processed.
    void goaway(const void* connection, std::uint32_t last) {
        for (auto& [s, t] : active) {
            if (s->stream_connection == connection && s->stream && *s->stream > last) {
                s->unprocessed = true;
            }
        }
    }

    // Sends a failed request again when the server never processed it, once, as long as its
    // body can be given again and nothing of an answer has come. curl does not reuse the
    // connection a GOAWAY closed, so it goes out on another.
    bool resend(Transfer::State& s) {
        const bool rewindable =
            !std::holds_alternative<std::shared_ptr<UploadChannel>>(s.body) || s.sent == 0;
        if (!s.unprocessed || s.resent || s.head_seen || s.cancelled.load() || !rewindable) {
            return false;
        }
        curl_multi_remove_handle(multi.get(), s.easy.get());
        s.resent = true;
        s.unprocessed = false;
        s.stream.reset();
        s.stream_connection = nullptr;
        s.parsing = {};
        s.head_bytes = 0;
        s.text_offset = 0;
        s.abort_cause.reset();
        s.errbuf[0] = '\0';
        return curl_multi_add_handle(multi.get(), s.easy.get()) == CURLM_OK;
    }

    void detach(decltype(active)::iterator it) {
        curl_multi_remove_handle(multi.get(), it->second->state().easy.get());
        it->second->state().in_multi = false;
        active.erase(it);
        active_count.fetch_sub(1);
        auto now = std::chrono::steady_clock::now();
        note_end(now);
        if (active.empty()) {
            idle_since = now;
        }
        arm_upkeep();
    }

    // The transfer ended (well, with an error, or because it was cancelled).
    static void complete(Transfer::State& s, std::optional<CURLcode> code) {
        std::string text;
        if (code && *code != CURLE_OK && s.abort_cause) {
            text = *s.abort_cause;
        } else if (code && *code != CURLE_OK) {
            long os_errno = 0;
            curl_easy_getinfo(s.easy.get(), CURLINFO_OS_ERRNO, &os_errno);
            text = curl_failure_causes(*code, s.errbuf, static_cast<int>(os_errno));
        }
        {
            std::lock_guard lock(s.mutex);
            s.done = true;
            if (!code) {
                if (!s.head) {
                    s.head = std::unexpected(std::string("aborted"));
                }
                s.error = "aborted";
            } else if (*code != CURLE_OK) {
                if (!s.head) {
                    s.head = std::unexpected("error sending request: " + text);
                } else {
                    s.error = "error reading a response body: " + text;
                }
            } else if (!s.head) {
                s.head = s.parsing;
            }
        }
        s.close_upload(code && *code == CURLE_OK);
        s.notify();
    }

    void add(const std::shared_ptr<Transfer>& t) {
        auto& s = t->state();
        if (s.cancelled.load() || closing) {
            complete(s, std::nullopt);
            return;
        }
        if (curl_multi_add_handle(multi.get(), s.easy.get()) != CURLM_OK) {
            complete(s, CURLE_OUT_OF_MEMORY);
            return;
        }
        s.in_multi = true;
        pooled = true;
        active.emplace(&s, t);
        active_count.fetch_add(1);
    }

    void remove(const std::shared_ptr<Transfer>& t) {
        auto it = active.find(&t->state());
        if (it != active.end()) {
            detach(it);
            complete(t->state(), std::nullopt);
        }
    }

    void update_pause(Transfer::State& s) {
        if (!s.in_multi) {
            return;
        }
        bool recv_paused = false;
        {
            std::lock_guard lock(s.mutex);
            recv_paused = s.recv_paused;
        }
        int mask = (recv_paused ? CURLPAUSE_RECV : 0) | (s.send_paused ? CURLPAUSE_SEND : 0);
        curl_easy_pause(s.easy.get(), mask);
    }

    void resume_receiving(const std::shared_ptr<Transfer>& t) {
        auto& s = t->state();
        {
            std::lock_guard lock(s.mutex);
            s.recv_paused = false;
            s.resume_posted = false;
        }
        update_pause(s);
    }

    // Waits for the next upload chunk, then lets curl read again.
    void await_chunk(const std::shared_ptr<Transfer>& t) {
        auto& s = t->state();
        if (s.receive_pending) {
            return;
        }
        auto channel = std::get<std::shared_ptr<UploadChannel>>(s.body);
        s.receive_pending = true;
        channel->async_receive(
            asio::bind_executor(io, [this, t](boost::system::error_code ec, Bytes chunk) {
                auto& st = t->state();
                st.receive_pending = false;
                if (ec) {
                    // The channel closes only when this transfer ends; nothing to resume.
                    return;
                }
                st.upload_ended = chunk.empty();
                st.chunk = std::move(chunk);
                st.chunk_offset = 0;
                if (st.send_paused) {
                    st.send_paused = false;
                    update_pause(st);
                }
            }));
    }

    // --- keep-alive pings (client thread) ---

    // A request went out on a stream of `connection`, whose endpoints are "local>remote".
    void stream_opened(void* connection, const std::string& endpoints) {
        if (!connection_sockets.contains(connection)) {
            // libcurl 7.88 tells a transfer's socket only once it has ended; the connection's
            // socket is the watched one with the same two endpoints.
            for (const auto& [fd, w] : watches) {
                if (socket_endpoints(fd) == endpoints) {
                    connection_sockets[connection] = fd;
                    break;
                }
            }
        }
        auto it = pings.try_emplace(connection, std::chrono::steady_clock::now()).first;
        schedule_keepalive(it->second.due());
    }

    void schedule_keepalive(std::chrono::steady_clock::time_point at) {
        if (closing || (keepalive_armed && keepalive_at <= at)) {
            return;
        }
        keepalive_armed = true;
        keepalive_at = at;
        keepalive_timer.expires_at(at);
        keepalive_timer.async_wait([this](boost::system::error_code ec) {
            if (ec || closing) {
                return; // replaced by an earlier time, or closing
            }
            keepalive_armed = false;
            keepalive_tick();
        });
    }

    void keepalive_tick() {
        const auto now = std::chrono::steady_clock::now();
        std::unordered_set<void*> busy;
        for (const auto& [s, t] : active) {
            if (s->stream_connection) {
                busy.insert(s->stream_connection);
            }
        }
        std::erase_if(pings, [&](const auto& p) { return !busy.contains(p.first); });
        std::optional<std::chrono::steady_clock::time_point> next;
        struct Dead {
            void* connection;
            curl_socket_t fd;
            std::string cause;
        };
        std::vector<Dead> dead;
        for (void* connection : busy) {
            auto& ping = pings.try_emplace(connection, now).first->second;
            auto socket = connection_sockets.find(connection);
            // Not sendable yet or now: the socket is not known, or curl is writing.
            std::optional<std::chrono::steady_clock::time_point> retry;
            if (socket == connection_sockets.end()) {
                retry = now + std::chrono::seconds(1);
            } else {
                const auto last = heard.find(socket->second);
                const auto step = ping.step(now, last == heard.end() ? std::nullopt
                                                                     : std::optional(last->second));
                const PingSent outcome = step == KeepalivePing::Step::send
                                             ? send_ping(connection, socket->second)
                                             : PingSent::sent;
                if (step == KeepalivePing::Step::fail) {
                    dead.push_back({connection, socket->second,
                                    "the server did not answer a keep-alive ping within " +
                                        std::to_string(KeepalivePing::TIMEOUT.count()) +
                                        " seconds"});
                    continue;
                }
                if (outcome == PingSent::broken) {
                    dead.push_back(
                        {connection, socket->second, "a keep-alive ping could not be sent"});
                    continue;
                }
                if (step == KeepalivePing::Step::send && outcome == PingSent::sent) {
                    ping.sent(now);
                } else if (outcome == PingSent::later) {
                    retry = now + std::chrono::seconds(1);
                }
            }
            const auto at = retry ? *retry : ping.due();
            next = next ? std::min(*next, at) : at;
        }
        for (const auto& d : dead) {
            pings.erase(d.connection);
            fail_connection(d.connection, d.fd, d.cause);
        }
        if (next) {
            schedule_keepalive(std::max(*next, now + std::chrono::milliseconds(10)));
        }
    }

    enum class PingSent : std::uint8_t { sent, later, broken };

    // Writes a PING frame into the connection's TLS stream, between HTTP/2 frames: only while
    // curl has nothing waiting to be written (it would ask to watch for writing) and the socket
    // takes the few bytes at once. The TLS object writes through a socket BIO of our own for
    // this one record, since curl's BIO works only inside curl's own calls.
    PingSent send_ping(void* connection, curl_socket_t fd) {
        auto w = watches.find(fd);
        if ((w != watches.end() && (w->second->what & CURL_POLL_OUT) != 0) || !writable_now(fd)) {
            return PingSent::later;
        }
        auto* ssl = static_cast<SSL*>(connection);
        BIO* own = SSL_get_wbio(ssl);
        BIO* direct = BIO_new_socket(static_cast<int>(fd), BIO_NOCLOSE);
        if (!own || !direct) {
            BIO_free(direct);
            return PingSent::later;
        }
        BIO_up_ref(own);
        SSL_set0_wbio(ssl, direct);
        const PingFrame frame = ping_frame(++pings_sent);
        ERR_clear_error();
        const int written = SSL_write(ssl, frame.bytes, sizeof frame.bytes);
        SSL_set0_wbio(ssl, own);
        // Anything but the whole record leaves the TLS stream in a state curl cannot go on from.
        return written == static_cast<int>(sizeof frame.bytes) ? PingSent::sent : PingSent::broken;
    }

    static bool writable_now(curl_socket_t fd) {
#ifdef _WIN32
        WSAPOLLFD p{fd, POLLWRNORM, 0};
        return ::WSAPoll(&p, 1, 0) == 1 && (p.revents & POLLWRNORM) != 0;
#else
        pollfd p{fd, POLLOUT, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLOUT) != 0;
#endif
    }

    // Ends every transfer on the connection with `cause`: the socket is shut down, so curl's next
    // read on it fails and curl closes the connection.
    void fail_connection(void* connection, curl_socket_t fd, const std::string& cause) {
        for (auto& [s, t] : active) {
            if (s->stream_connection == connection) {
                s->abort_cause = cause;
            }
        }
#ifdef _WIN32
        (void)::shutdown(fd, SD_BOTH);
#else
        (void)::shutdown(fd, SHUT_RDWR);
#endif
    }

    void shutdown() {
        closing = true;
        timer.cancel();
        upkeep_timer.cancel();
        keepalive_timer.cancel();
        while (!active.empty()) {
            auto it = active.begin();
            auto t = it->second;
            detach(it);
            complete(t->state(), std::nullopt);
        }
        for (auto& [fd, w] : watches) {
            w->gone = true;
            w->let_go();
        }
        watches.clear();
        stop_probe();
        // Cleaning up closes the pooled connections' sockets through close_socket, which finds
        // no watch any more.
        multi.reset();
    }
};

namespace {

// --- easy handle callbacks (client thread, inside curl) ---

std::size_t on_write(char* data, std::size_t size, std::size_t count, void* p) {
    auto& s = *static_cast<Transfer::State*>(p);
    std::size_t n = size * count;
    {
        std::lock_guard lock(s.mutex);
        if (s.buffered >= READ_AHEAD) {
            s.recv_paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        if (n > 0) {
            auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
            s.chunks.emplace_back(bytes, bytes + n);
            s.buffered += n;
        }
    }
    s.notify();
    return n;
}

std::string_view trim(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) {
        v.remove_prefix(1);
    }
    while (!v.empty() &&
           (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n')) {
        v.remove_suffix(1);
    }
    return v;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* p) {
    auto& s = *static_cast<Transfer::State*>(p);
    std::size_t n = size * count;
    if (s.head_seen) {
        return n; // trailers are not part of the head
    }
    s.head_bytes += n;
    if (s.head_bytes > net::RESPONSE_HEAD_LIMIT) {
        s.abort_cause = "the response head is larger than " +
                        std::to_string(net::RESPONSE_HEAD_LIMIT) + " bytes";
        return 0;
    }
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    if (line.starts_with("HTTP/")) {
        s.parsing = {};
        auto space = line.find(' ');
        if (space != std::string_view::npos) {
            long status = 0;
            for (char c : line.substr(space + 1, 3)) {
                status = c >= '0' && c <= '9' ? status * 10 + (c - '0') : status;
            }
            s.parsing.status = status;
        }
    } else if (line.empty()) {
        // The end of one header block; informational answers come before the real one.
        if (s.parsing.status >= 100 && s.parsing.status < 200 && s.parsing.status != 101) {
            s.parsing = {};
            return n;
        }
        s.head_seen = true;
        s.parsing.decoded = body_decoded(s.parsing.headers, decodable_codings());
        if (!s.parsing.decoded) {
            // libcurl 7.88 decodes whatever coding it knows and fails the body on one it does
            // not ("Unrecognized content encoding type"); browsers pass such a body on as it
            // came. The switch is read when body bytes arrive, which is after the head.
            curl_easy_setopt(s.easy.get(), CURLOPT_HTTP_CONTENT_DECODING, 0L);
        }
        {
            std::lock_guard lock(s.mutex);
            s.head = s.parsing;
        }
        s.notify();
    } else if (line.front() == ' ' || line.front() == '\t') {
        if (!s.parsing.headers.empty()) {
            s.parsing.headers.back().second += ' ';
            s.parsing.headers.back().second += trim(line);
        }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        std::string name(trim(line.substr(0, colon)));
        for (char& c : name) {
            c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        }
        s.parsing.headers.emplace_back(std::move(name), std::string(trim(line.substr(colon + 1))));
    }
    return n;
}

// The TLS connection a transfer is on right now, which names the connection (libcurl 7.88 has
// its socket for CURLINFO_ACTIVESOCKET only once a transfer has ended); null when none.
void* tls_connection(CURL* easy) {
    curl_tlssessioninfo* info = nullptr;
    if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &info) != CURLE_OK || !info ||
        info->backend == CURLSSLBACKEND_NONE) {
        return nullptr;
    }
    return info->internals;
}

// curl's verbose text, read for what libcurl 7.88 tells nowhere else (see h2_events.hpp).
int on_debug(CURL* easy, curl_infotype type, char* data, std::size_t size, void* p) {
    if (type != CURLINFO_TEXT) {
        return 0;
    }
    auto& s = *static_cast<Transfer::State*>(p);
    const std::string_view text(data, size);
    if (auto stream = opened_stream(text)) {
        s.stream = stream;
        s.stream_connection = tls_connection(easy);
        if (s.stream_connection) {
            s.core->stream_opened(s.stream_connection, transfer_endpoints(easy));
        }
    } else if (auto last = goaway_last_stream(text)) {
        if (void* connection = tls_connection(easy)) {
            s.core->goaway(connection, *last);
        }
    }
    return 0;
}

#ifdef _WIN32
curl_socket_t on_open_socket(void* p, curlsocktype, curl_sockaddr* address) {
    return static_cast<ClientCore*>(p)->open_socket(*address);
}

int on_close_socket(void* p, curl_socket_t fd) {
    static_cast<ClientCore*>(p)->close_socket(fd);
    return 0;
}
#endif

// Every connection verifies against the one shared store instead of a copy of its own: reading
// and parsing the system's bundle for each new connection would cost tens of milliseconds of
// the one curl thread.
CURLcode on_ssl_context(CURL*, void* ctx, void* p) {
    auto* core = static_cast<ClientCore*>(p);
    if (!core->settings.trust->ready() ||
        !core->settings.trust->attach(static_cast<SSL_CTX*>(ctx))) {
        return CURLE_SSL_CACERT_BADFILE;
    }
    return CURLE_OK;
}

} // namespace

// The read side needs the transfer itself to wait for chunks; it is found through the core.
struct UploadReader {
    // The body ended. Short of an announced length the server would wait for the rest forever.
    static std::size_t end_of_body(Transfer::State& s) {
        if (s.length && s.sent < *s.length) {
            s.abort_cause = "the request body ended after " + std::to_string(s.sent) +
                            " of its announced " + std::to_string(*s.length) + " bytes";
            return CURL_READFUNC_ABORT;
        }
        return 0;
    }

    // curl rewinds a body to send it again on a new connection when the server retired the
    // one it was sent on before answering. Text is held whole and starts over; a stream can
    // start over only while nothing of it has gone out.
    static int on_seek(void* p, curl_off_t offset, int origin) {
        auto& s = *static_cast<Transfer::State*>(p);
        if (origin != SEEK_SET || offset < 0) {
            return CURL_SEEKFUNC_CANTSEEK;
        }
        if (auto* text = std::get_if<std::shared_ptr<const std::string>>(&s.body)) {
            if (static_cast<std::uint64_t>(offset) > (*text)->size()) {
                return CURL_SEEKFUNC_FAIL;
            }
            s.text_offset = static_cast<std::size_t>(offset);
            return CURL_SEEKFUNC_OK;
        }
        if (offset == 0 && s.sent == 0) {
            return CURL_SEEKFUNC_OK;
        }
        return CURL_SEEKFUNC_CANTSEEK;
    }

    static std::size_t on_read(char* buffer, std::size_t size, std::size_t count, void* p) {
        auto& s = *static_cast<Transfer::State*>(p);
        std::size_t room = size * count;
        if (auto* text = std::get_if<std::shared_ptr<const std::string>>(&s.body)) {
            std::size_t n = std::min(room, (*text)->size() - s.text_offset);
            std::memcpy(buffer, (*text)->data() + s.text_offset, n);
            s.text_offset += n;
            return n;
        }
        auto* channel = std::get_if<std::shared_ptr<UploadChannel>>(&s.body);
        if (!channel) {
            return 0;
        }
        if (s.chunk_offset == s.chunk.size()) {
            if (s.upload_ended) {
                return end_of_body(s);
            }
            Bytes next;
            if ((*channel)->try_receive(next)) {
                s.chunk = std::move(next);
                s.chunk_offset = 0;
                if (s.chunk.empty()) {
                    s.upload_ended = true;
                    return end_of_body(s);
                }
            } else if ((*channel)->closed()) {
                return CURL_READFUNC_ABORT;
            } else {
                auto t = s.self.lock();
                if (!t) {
                    return CURL_READFUNC_ABORT;
                }
                s.send_paused = true;
                s.core->await_chunk(t);
                return CURL_READFUNC_PAUSE;
            }
        }
        std::size_t n = std::min(room, s.chunk.size() - s.chunk_offset);
        if (s.length && n > *s.length - s.sent) {
            // More would run into whatever the connection carries next.
            s.abort_cause = "the request body is longer than its announced " +
                            std::to_string(*s.length) + " bytes";
            return CURL_READFUNC_ABORT;
        }
        std::memcpy(buffer, s.chunk.data() + s.chunk_offset, n);
        s.chunk_offset += n;
        s.sent += n;
        if (s.chunk_offset == s.chunk.size()) {
            s.chunk = {};
            s.chunk_offset = 0;
        }
        return n;
    }
};

// ---------------------------------------------------------------------------------------------

std::span<const std::string_view> decodable_codings() {
    static const std::vector<std::string_view> codings = [] {
        std::vector<std::string_view> out;
        const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
        const int features = info ? info->features : 0;
        if ((features & CURL_VERSION_LIBZ) != 0) {
            out.insert(out.end(), {"gzip", "x-gzip", "deflate"});
        }
        if ((features & CURL_VERSION_BROTLI) != 0) {
            out.emplace_back("br");
        }
        if ((features & CURL_VERSION_ZSTD) != 0) {
            out.emplace_back("zstd");
        }
        return out;
    }();
    return codings;
}

void Transfer::State::notify() {
    if (core && core->in_action) {
        if (!wake_due) {
            if (auto t = self.lock()) {
                wake_due = true;
                core->to_wake.push_back(std::move(t));
                return;
            }
        }
        if (wake_due) {
            return;
        }
    }
    wake.notify();
}

Client::Client(std::shared_ptr<ClientCore> core) : core_(std::move(core)) {}

std::expected<std::unique_ptr<Client>, std::string> Client::create(ClientSettings settings,
                                                                   asio::any_io_executor waits) {
    if (!settings.trust) {
        return std::unexpected(std::string("the HTTP client has no trust store"));
    }
    auto core = std::make_shared<ClientCore>(std::move(settings), std::move(waits));
    core->guard.emplace(core->io.get_executor());
    core->thread = std::thread([c = core.get()] {
        c->io.run();
        c->ran_out.set_value();
    });
    return std::unique_ptr<Client>(new Client(std::move(core)));
}

Client::~Client() {
    close();
}

void Client::close() {
    if (core_->closed.exchange(true)) {
        return;
    }
    // The transfers end on the client's thread, which then runs what waits on them there (the
    // HTTP commands) to its end before it runs out of work and stops; a task still waiting after
    // a while waits on something else, and is left when the thread is stopped.
    auto ran_out = core_->ran_out.get_future();
    asio::post(core_->io, [c = core_.get()] { c->shutdown(); });
    core_->guard.reset();
    if (ran_out.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
        core_->io.stop();
    }
    core_->thread.join();
    if (!core_->closing) {
        core_->shutdown();
    }
}

asio::any_io_executor Client::executor() const {
    return core_->io.get_executor();
}

std::size_t Client::active() const {
    return core_->active_count.load();
}

std::size_t Client::idle_closes() const {
    return core_->idle_close_count.load();
}

namespace {

std::string header_line(const std::string& name, const std::string& value) {
    // "name;" is curl's way of sending a header with an empty value.
    return value.empty() ? name + ";" : name + ": " + value;
}

// What curl cannot send, refused before it is asked to: nothing, or the cause.
std::optional<std::string> unsendable(const ClientSettings& settings, const TransferRequest& r) {
    if (r.length &&
        *r.length > static_cast<std::uint64_t>(std::numeric_limits<curl_off_t>::max())) {
        // curl takes a signed 64-bit size, and a body this long cannot exist anyway.
        return "a request body length above " +
               std::to_string(std::numeric_limits<curl_off_t>::max()) + " bytes cannot be sent";
    }
    // The request line, the given header lines and the few curl adds itself.
    std::size_t head = r.method.size() + r.url.size() + settings.user_agent.size() + 512;
    for (const auto& [name, value] : r.headers) {
        head += name.size() + value.size() + 4;
    }
    if (head > net::REQUEST_HEAD_LIMIT) {
        return "the request head is larger than " + std::to_string(net::REQUEST_HEAD_LIMIT) +
               " bytes";
    }
    return std::nullopt;
}

// Configures the easy handle; false when curl refuses a setting.
bool configure(ClientCore& core, Transfer::State& s, const TransferRequest& r) {
    CURL* h = s.easy.get();
    const auto& settings = core.settings;
    bool ok = true;
    auto set = [&](CURLoption option, auto value) {
        ok = ok && curl_easy_setopt(h, option, value) == CURLE_OK;
    };
    set(CURLOPT_PRIVATE, static_cast<void*>(&s));
    set(CURLOPT_ERRORBUFFER, s.errbuf);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_URL, r.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    set(CURLOPT_HTTP_VERSION,
        settings.http2 ? long{CURL_HTTP_VERSION_2TLS} : long{CURL_HTTP_VERSION_1_1});
    set(CURLOPT_USERAGENT, settings.user_agent.c_str());
    set(CURLOPT_ACCEPT_ENCODING, "gzip");
    set(CURLOPT_CONNECTTIMEOUT_MS, 20000L);
    // Never reuse a connection past the idle limit, even before it has been closed.
    set(CURLOPT_MAXAGE_CONN, max_idle_seconds(settings.idle_limit));
    set(CURLOPT_SHARE, core.share->get());
    if (settings.http2) {
        // A burst of requests waits for the connection being set up and multiplexes on it,
        // instead of opening one connection each.
        set(CURLOPT_PIPEWAIT, 1L);
        // For the streams and GOAWAYs of HTTP/2 connections (on_debug).
        set(CURLOPT_DEBUGFUNCTION, &on_debug);
        set(CURLOPT_DEBUGDATA, static_cast<void*>(&s));
        set(CURLOPT_VERBOSE, 1L);
    }
    // Dead peers are found by keep-alive probes on idle connections and, on HTTP/2, by pings
    // while requests are open. No TCP_USER_TIMEOUT: it also bounds the connect (cutting the 20 s
    // limit short) and the zero-window probes of a live server that is slow to read.
    set(CURLOPT_TCP_KEEPALIVE, 1L);
    set(CURLOPT_TCP_KEEPIDLE, 30L);
    set(CURLOPT_TCP_KEEPINTVL, settings.http2 ? 20L : 30L);
    set(CURLOPT_TCP_NODELAY, 1L);
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    set(CURLOPT_BUFFERSIZE, 256L * 1024);
    set(CURLOPT_UPLOAD_BUFFERSIZE, 256L * 1024);
#ifdef _WIN32
    set(CURLOPT_OPENSOCKETFUNCTION, &on_open_socket);
    set(CURLOPT_OPENSOCKETDATA, static_cast<void*>(&core));
    set(CURLOPT_CLOSESOCKETFUNCTION, &on_close_socket);
    set(CURLOPT_CLOSESOCKETDATA, static_cast<void*>(&core));
#endif
    // curl loads nothing itself; the client's store is put into each connection.
    set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    set(CURLOPT_SSL_CTX_FUNCTION, &on_ssl_context);
    set(CURLOPT_SSL_CTX_DATA, static_cast<void*>(&core));
    set(CURLOPT_WRITEFUNCTION, &on_write);
    set(CURLOPT_WRITEDATA, static_cast<void*>(&s));
    set(CURLOPT_HEADERFUNCTION, &on_header);
    set(CURLOPT_HEADERDATA, static_cast<void*>(&s));

    bool has_body = !std::holds_alternative<std::monostate>(r.body);
    if (r.method == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
    } else if (r.method == "GET" && !has_body) {
        set(CURLOPT_HTTPGET, 1L);
    } else {
        set(CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }
    if (has_body) {
        set(CURLOPT_UPLOAD, 1L);
        set(CURLOPT_READFUNCTION, &UploadReader::on_read);
        set(CURLOPT_READDATA, static_cast<void*>(&s));
        set(CURLOPT_SEEKFUNCTION, &UploadReader::on_seek);
        set(CURLOPT_SEEKDATA, static_cast<void*>(&s));
        curl_off_t size = -1;
        if (auto* text = std::get_if<std::shared_ptr<const std::string>>(&r.body)) {
            size = static_cast<curl_off_t>((*text)->size());
        } else if (r.length) {
            size = static_cast<curl_off_t>(*r.length);
        }
        set(CURLOPT_INFILESIZE_LARGE, size);
    }
    for (const auto& [name, value] : r.headers) {
        ok = ok && s.header_lines.append(header_line(name, value));
    }
    // curl would otherwise ask the server to confirm before an upload, a round trip the
    // bridge's clients never wait for.
    ok = ok && s.header_lines.append("Expect:");
    set(CURLOPT_HTTPHEADER, s.header_lines.get());
    return ok;
}

} // namespace

std::shared_ptr<Transfer> Client::start(TransferRequest request) {
    auto t = std::make_shared<Transfer>(core_, core_->waits);
    auto& s = t->state();
    s.body = request.body;
    s.length = request.length;
    s.core = core_.get();
    s.self = t;
    auto refusal = core_->closed.load() ? std::optional<std::string>("the client is closed")
                                        : unsendable(core_->settings, request);
    if (!refusal) {
        refusal = core_->ready();
    }
    if (!refusal) {
        s.share = core_->share;
        s.easy.reset(curl_easy_init());
        if (!s.easy || !configure(*core_, s, request)) {
            refusal = "cannot set up the request";
        }
    }
    if (refusal) {
        std::lock_guard lock(s.mutex);
        s.head = std::unexpected("error sending request: " + *refusal);
        s.done = true;
        s.close_upload(false);
        return t;
    }
    asio::post(core_->io, [c = core_.get(), t] { c->add(t); });
    return t;
}

// ---------------------------------------------------------------------------------------------

Transfer::Transfer(std::weak_ptr<ClientCore> core, const asio::any_io_executor& ex)
    : core_(std::move(core)), state_(std::make_unique<State>(ex)) {}

Transfer::~Transfer() = default;

void Transfer::cancel() {
    if (state_->cancelled.exchange(true)) {
        return;
    }
    if (auto core = core_.lock()) {
        asio::post(core->io, [c = core.get(), t = shared_from_this()] { c->remove(t); });
    }
}

asio::awaitable<std::expected<ResponseHead, std::string>> Transfer::head() {
    for (;;) {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->head) {
                co_return *state_->head;
            }
        }
        co_await state_->wake.wait();
    }
}

std::optional<BodyItem> Transfer::try_next() {
    std::shared_ptr<ClientCore> resume;
    std::optional<BodyItem> item;
    {
        std::lock_guard lock(state_->mutex);
        auto& s = *state_;
        if (!s.chunks.empty()) {
            Bytes chunk = std::move(s.chunks.front());
            s.chunks.pop_front();
            s.buffered -= chunk.size();
            if (s.recv_paused && !s.resume_posted && s.buffered < READ_AHEAD) {
                s.resume_posted = true;
                resume = core_.lock();
            }
            item = std::move(chunk);
        } else if (s.done) {
            if (s.error) {
                item = BodyError{*s.error};
            } else {
                item = BodyEnd{};
            }
        }
    }
    if (resume) {
        asio::post(resume->io,
                   [c = resume.get(), t = shared_from_this()] { c->resume_receiving(t); });
    }
    return item;
}

asio::awaitable<BodyItem> Transfer::next() {
    for (;;) {
        if (auto item = try_next()) {
            co_return std::move(*item);
        }
        co_await state_->wake.wait();
    }
}

} // namespace parvel::http
