#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace parvel::testing {

// A temporary folder removed with everything in it when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);

struct HeadlessOptions {
    std::vector<std::string> args;                         // host options before "--"
    std::vector<std::string> launch;                       // launch arguments after "--"
    std::map<std::string, std::optional<std::string>> env; // nullopt removes a variable
};

// A child process spoken to in JSON lines on its standard input and output; its standard
// error goes to a file.
class LineProcess {
public:
    LineProcess(std::vector<std::string> argv,
                const std::map<std::string, std::optional<std::string>>& env = {});
    virtual ~LineProcess();
    LineProcess(const LineProcess&) = delete;
    LineProcess& operator=(const LineProcess&) = delete;

    void send(const Json& line);
    // Sends one line as it is written (a newline is added).
    void send_text(std::string_view line);
    // Sends a signal to the child.
    void signal(int number);

    // Waits for the first output line not returned before that satisfies `match`.
    Json wait_for(const std::function<bool(const Json&)>& match,
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // All output lines seen so far.
    const std::vector<Json>& lines() const { return lines_; }
    // Reads whatever output has arrived, without waiting.
    void drain();

    // Closes standard input and waits for the process; answers its exit status.
    int finish(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits for the process to end with its standard input left open; answers its exit status,
    // or 128 plus the number of the signal that ended it.
    int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::string stderr_text() const;

private:
    bool read_more(std::chrono::milliseconds timeout);

    int pid_ = -1;
    int in_fd_ = -1;
    int out_fd_ = -1;
    std::string buffer_;
    std::vector<Json> lines_;
    std::vector<bool> consumed_;
    TempDir err_dir_;
    std::optional<int> status_;
};

// parvel-headless running as a child process.
class Headless : public LineProcess {
public:
    explicit Headless(HeadlessOptions options);

    // Invokes a command and waits for its answer line ({"id", "ok"|"err"|"raw"}).
    Json call(const std::string& command, Json args = Json::object());
    Json call_raw(const std::string& command, std::string_view bytes, Json headers);
    // The answer text of a call that must fail.
    std::string call_error(const std::string& command, Json args = Json::object());

    // Every "desktop" event payload seen so far, oldest first; the list is then cleared.
    std::vector<Json> take_events();

private:
    std::size_t events_seen_ = 0;
    long long next_id_ = 1;
};

// Runs the host with no input at all and answers its exit status and standard error.
std::pair<int, std::string> run_headless_to_end(HeadlessOptions options);

} // namespace parvel::testing
