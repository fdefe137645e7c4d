#include "programs.hpp"

#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>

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

void make_test_certificates(const std::filesystem::path& dir) {
    if (run_program({"bash", PARVEL_PEERS_DIR "/make-certs.sh", dir.string()}) != 0) {
        throw std::runtime_error("cannot create the test certificates in " + dir.string());
    }
}

NodePeer::NodePeer(const std::string& script, std::vector<std::string> args) {
    args.insert(args.begin(), {PARVEL_NODE, PARVEL_PEERS_DIR "/" + script});
    process_ = std::make_unique<LineProcess>(std::move(args));
    // The first start of node on a loaded machine can take a while.
    ports_ = process_->wait_for([](const Json&) { return true; }, std::chrono::seconds(20));
}

NodePeer::~NodePeer() {
    try {
        (void)process_->finish(std::chrono::seconds(2));
    } catch (const std::exception&) {
        // Killed with the process object.
    }
}

} // namespace parvel::testing
