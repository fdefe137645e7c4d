#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "temp_dir.hpp"

namespace parvel::testing {

// Variables to change in a child's environment; nullopt removes one.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// A child process spoken to in JSON lines on its standard input and output; its standard
// error goes to a file.
class LineProcess {
public:
    // argv[0] is looked up on PATH.
    LineProcess(std::vector<std::string> argv, const EnvChanges& env = {});
    virtual ~LineProcess();
    LineProcess(const LineProcess&) = delete;
    LineProcess& operator=(const LineProcess&) = delete;

    void send(const Json& line);
    // Sends one line as it is written (a newline is added).
    void send_text(std::string_view line);
    // Sends a signal to the child. Windows has none to send: there it throws std::logic_error.
    void signal(int number);

    // Waits for the first output line not returned before that satisfies `match`. The default
    // bounds are for a sanitizer build on a machine running many tests per core: a socket test
    // was seen waiting over 10 s for its first answer there.
    Json wait_for(const std::function<bool(const Json&)>& match,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // All output lines seen so far.
    const std::vector<Json>& lines() const { return lines_; }
    // Reads whatever output has arrived, without waiting.
    void drain();

    // Closes standard input and waits for the process; answers its exit status.
    int finish(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Waits for the process to end with its standard input left open; answers its exit status,
    // or 128 plus the number of the signal that ended it (POSIX).
    int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(30));
    std::string stderr_text() const;
#ifndef _WIN32
    // The child's process id, for what only the system tells about it (its memory).
    int pid() const {
        return pid_;
    }
#endif

private:
    // Reads what output arrives within `timeout`; false when nothing did, or the output ended.
    bool read_more(std::chrono::milliseconds timeout);
    // Adds output bytes, taking every line they complete.
    void take(std::string_view bytes);

#ifdef _WIN32
    // The process and the parent's ends of its pipes (HANDLEs).
    void* process_ = nullptr;
    void* in_ = nullptr;
    void* out_ = nullptr;
#else
    int pid_ = -1;
    int in_fd_ = -1;
    int out_fd_ = -1;
#endif
    std::string buffer_;
    std::vector<Json> lines_;
    std::vector<bool> consumed_;
    TempDir err_dir_;
    std::optional<int> status_;
};

} // namespace parvel::testing
