// Installing a Debian package while the application still runs: apt-get (or the command the
// installer was given) as root through pkexec, which asks the desktop's polkit agent for an
// administrator's consent. Its outcome decides: only an installed update ends the application,
// and the program then starts again once this process has gone; a refusal or a failed install
// becomes the page's error and the application keeps running.

#include "updates/installer.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/handle.hpp"
#include "updates/install_failure.hpp"

extern char** environ; // NOLINT(readability-redundant-declaration): POSIX declares it nowhere

namespace parvel::updates {
namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using Unexpected = std::unexpected<std::string>;

std::string system_error(std::string_view what, int error) {
    return std::string(what) + ": " + std::strerror(error); // NOLINT(concurrency-mt-unsafe)
}

// The first executable `name` on PATH; empty when there is none.
std::string find_program(std::string_view name) {
    const char* path = std::getenv("PATH"); // NOLINT(concurrency-mt-unsafe): only read
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    while (true) {
        const auto colon = dirs.find(':');
        std::string dir(dirs.substr(0, colon));
        if (!dir.empty()) {
            std::string candidate = dir + "/" + std::string(name);
            if (::access(candidate.c_str(), X_OK) == 0) {
                return candidate;
            }
        }
        if (colon == std::string_view::npos) {
            return {};
        }
        dirs.remove_prefix(colon + 1);
    }
}

// A file descriptor closed with its owner.
using Fd = core::Handle<int, ::close, -1>;

struct Pipe {
    Fd read;
    Fd write;
};

std::expected<Pipe, std::string> make_pipe() {
    std::array<int, 2> fds{};
    if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
        return Unexpected(system_error("a pipe could not be made", errno));
    }
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// Spawn settings: a session of its own (no controlling terminal, so pkexec asks the desktop's
// agent and never a terminal), default signal handling and no blocked signals whatever this
// process's threads use, and the given standard streams (a negative one: /dev/null).
class Spawn {
public:
    Spawn(int in, int out, int err) {
        posix_spawn_file_actions_init(&actions_);
        posix_spawnattr_init(&attributes_);
        stream(0, in, O_RDONLY);
        stream(1, out, O_WRONLY);
        stream(2, err, O_WRONLY);
        sigset_t none;
        sigemptyset(&none);
        sigset_t reset;
        sigemptyset(&reset);
        sigaddset(&reset, SIGPIPE);
        sigaddset(&reset, SIGCHLD);
        posix_spawnattr_setsigmask(&attributes_, &none);
        posix_spawnattr_setsigdefault(&attributes_, &reset);
        posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                   POSIX_SPAWN_SETSIGDEF);
    }
    ~Spawn() {
        posix_spawn_file_actions_destroy(&actions_);
        posix_spawnattr_destroy(&attributes_);
    }
    Spawn(const Spawn&) = delete;
    Spawn& operator=(const Spawn&) = delete;

    std::expected<pid_t, std::string> run(const std::vector<std::string>& argv) {
        std::vector<char*> args;
        args.reserve(argv.size() + 1);
        for (const auto& arg : argv) {
            // posix_spawn takes char* const[] for historical reasons and writes nothing.
            args.push_back(const_cast<char*>(arg.c_str()));
        }
        args.push_back(nullptr);
        pid_t pid = 0;
        const int error =
            posix_spawn(&pid, argv.front().c_str(), &actions_, &attributes_, args.data(), environ);
        if (error != 0) {
            return Unexpected(system_error("starting " + argv.front() + " failed", error));
        }
        return pid;
    }

private:
    void stream(int target, int fd, int null_mode) {
        if (fd >= 0) {
            // dup2 clears close-on-exec on the copy only.
            posix_spawn_file_actions_adddup2(&actions_, fd, target);
        } else {
            posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", null_mode, 0);
        }
    }

    posix_spawn_file_actions_t actions_{};
    posix_spawnattr_t attributes_{};
};

// What the child wrote to standard error, bounded: its first bytes (pkexec's message) and its
// last ones (apt's errors come at the end) are kept.
class ErrorText {
public:
    void append(std::string_view bytes) {
        const std::size_t to_head = std::min(bytes.size(), kept - head_.size());
        head_ += bytes.substr(0, to_head);
        bytes.remove_prefix(to_head);
        tail_ += bytes;
        if (tail_.size() > kept) {
            tail_.erase(0, tail_.size() - kept);
            cut_ = true;
        }
    }
    // The kept bytes; a line break stands for what was left out between them.
    [[nodiscard]] std::string text() const { return head_ + (cut_ ? "\n" : "") + tail_; }

private:
    static constexpr std::size_t kept = 16 * 1024;
    std::string head_;
    std::string tail_;
    bool cut_ = false;
};

asio::awaitable<void> read_errors(asio::posix::stream_descriptor& pipe, ErrorText& errors) {
    std::array<char, 4096> buffer{};
    while (true) {
        auto [error, n] = co_await pipe.async_read_some(asio::buffer(buffer),
                                                        asio::as_tuple(asio::use_awaitable));
        errors.append(std::string_view(buffer.data(), n));
        if (error) {
            co_return;
        }
    }
}

asio::awaitable<void> wait_readable(asio::posix::stream_descriptor& fd) {
    (void)co_await fd.async_wait(asio::posix::stream_descriptor::wait_read,
                                 asio::as_tuple(asio::use_awaitable));
}

// glibc 2.36 (Debian 12) declares pidfd_open in <sys/pidfd.h> without C linkage, so C++ cannot
// link it; the system call is made directly.
int open_pidfd(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U));
}

std::expected<ProcessEnd, std::string> reap(pid_t pid) {
    int status = 0;
    pid_t got = 0;
    do {
        got = ::waitpid(pid, &status, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        return Unexpected(system_error("the installation's outcome is unknown", errno));
    }
    if (WIFSIGNALED(status)) {
        return ProcessEnd{.status = WTERMSIG(status), .signalled = true};
    }
    return ProcessEnd{.status = WEXITSTATUS(status), .signalled = false};
}

// Runs `argv` and waits for its end without holding a thread: its exit is a pidfd becoming
// readable, and its standard error is read meanwhile. A process it left behind (a daemon that
// a maintainer script started) may keep that pipe open, so the exit ends the wait, not the
// pipe's end.
asio::awaitable<std::expected<ProcessEnd, std::string>>
run_to_end(std::vector<std::string> argv, asio::any_io_executor io, ErrorText& errors) {
    auto pipe = make_pipe();
    if (!pipe) {
        co_return Unexpected(std::move(pipe.error()));
    }
    auto pid = [&] {
        Spawn spawn(-1, -1, pipe->write.get());
        return spawn.run(argv);
    }();
    pipe->write.reset();
    if (!pid) {
        co_return Unexpected(std::move(pid.error()));
    }
    asio::posix::stream_descriptor reader(io, pipe->read.release());
    const int pidfd = open_pidfd(*pid);
    if (pidfd < 0) {
        // Kernels before 5.3: the pipe's end must do, as the child's end is near then.
        co_await read_errors(reader, errors);
        co_return reap(*pid);
    }
    asio::posix::stream_descriptor exited(io, pidfd);
    auto first = co_await (read_errors(reader, errors) || wait_readable(exited));
    if (first.index() == 0) {
        co_await wait_readable(exited);
    } else {
        // What it wrote before it ended is still in the pipe.
        boost::system::error_code error;
        reader.non_blocking(true, error);
        std::array<char, 4096> buffer{};
        while (!error) {
            const std::size_t n = reader.read_some(asio::buffer(buffer), error);
            errors.append(std::string_view(buffer.data(), n));
        }
    }
    co_return reap(*pid);
}

// Starts `program` once this process has ended: a shell of its own session waits for the end of
// a pipe whose writing end only this process holds (close-on-exec, never closed), so the new
// instance does not meet this one still running.
void restart_after_exit(const std::filesystem::path& program) {
    if (program.empty()) {
        return;
    }
    auto pipe = make_pipe();
    if (!pipe) {
        std::fprintf(stderr, "the program is not started again: %s\n", pipe.error().c_str());
        return;
    }
    Spawn spawn(pipe->read.get(), STDOUT_FILENO, STDERR_FILENO);
    auto started =
        spawn.run({"/bin/sh", "-c", R"(read -r _; exec "$0" </dev/null)", program.string()});
    if (!started) {
        std::fprintf(stderr, "the program is not started again: %s\n", started.error().c_str());
        return;
    }
    // Kept open on purpose: the process's end closes it, which starts the program.
    (void)pipe->write.release();
}

class PackageInstaller final : public Installer {
public:
    PackageInstaller(std::filesystem::path restart, std::vector<std::string> command)
        : restart_(std::move(restart)), command_(std::move(command)) {}

    asio::awaitable<std::expected<Handover, std::string>>
    install(const InstallRequest& request, asio::any_io_executor io) override {
        if (request.kind != InstallerKind::deb) {
            co_return Unexpected(std::string(invalid_format));
        }
        const std::string pkexec = find_program("pkexec");
        std::vector<std::string> command = command_;
        if (command.empty()) {
            if (std::string apt_get = find_program("apt-get"); !apt_get.empty()) {
                command = {std::move(apt_get), "install", "-y"};
            }
        }
        if (pkexec.empty() || command.empty()) {
            co_return Unexpected(std::string(
                "the update cannot be installed here: it needs apt-get and pkexec (polkit)"));
        }
        std::vector<std::string> argv = {pkexec};
        argv.insert(argv.end(), command.begin(), command.end());
        argv.push_back(request.file.string());
        ErrorText errors;
        auto running = run_to_end(std::move(argv), std::move(io), errors);
        auto ended = co_await std::move(running);
        if (!ended) {
            co_return Unexpected("the update was not installed: " + ended.error());
        }
        if (ended->signalled || ended->status != 0) {
            const std::string program = std::filesystem::path(command.front()).filename();
            co_return Unexpected(install_failure(program, *ended, errors.text()));
        }
        restart_after_exit(restart_);
        co_return Handover::installed;
    }

private:
    std::filesystem::path restart_;
    std::vector<std::string> command_;
};

} // namespace

std::unique_ptr<Installer> system_installer(std::filesystem::path restart,
                                            std::vector<std::string> command) {
    return std::make_unique<PackageInstaller>(std::move(restart), std::move(command));
}

std::filesystem::path this_program() {
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : path;
}

} // namespace parvel::updates
