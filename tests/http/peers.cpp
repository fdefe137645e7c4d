#include "peers.hpp"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace parvel::testing {

int run_program(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

PeerServers::PeerServers(const std::filesystem::path& dir) : dir_(dir) {
    const std::string peers = PARVEL_PEERS_DIR;
    if (run_program({"bash", peers + "/make-certs.sh", dir_.string()}) != 0) {
        throw std::runtime_error("cannot create the test certificates");
    }
    int in_pipe[2];
    int out_pipe[2];
    if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    std::vector<std::string> args{PARVEL_NODE, peers + "/http-server.mjs", dir_.string()};
    std::vector<char*> argv;
    for (auto& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in_pipe[0]);
    ::close(out_pipe[1]);
    in_fd_ = in_pipe[1];
    if (rc != 0) {
        ::close(out_pipe[0]);
        throw std::runtime_error("cannot start node");
    }
    std::string line;
    char c = 0;
    pollfd p{out_pipe[0], POLLIN, 0};
    while (::poll(&p, 1, 20000) > 0 && ::read(out_pipe[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    ::close(out_pipe[0]);
    if (line.empty()) {
        throw std::runtime_error("the test servers did not start");
    }
    ports_ = Json::parse(line);
}

PeerServers::~PeerServers() {
    ::close(in_fd_); // the servers end with their input
    for (int i = 0; i < 200; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            return;
        }
        ::usleep(10000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
}

std::string PeerServers::origin(const std::string& name) const {
    return "https://127.0.0.1:" + std::to_string(port(name));
}

std::string PeerServers::api_origins() const {
    std::string out;
    for (const char* name : {"h1", "h2", "untrusted", "silent", "refused", "raw"}) {
        out += origin(name) + " ";
    }
    return out;
}

} // namespace parvel::testing
