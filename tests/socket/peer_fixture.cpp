#include "peer_fixture.hpp"

#include <cstdlib>
#include <stdexcept>

namespace parvel::testing {
namespace {

void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) {
        throw std::runtime_error("failed: " + command);
    }
}

} // namespace

SocketPeer::SocketPeer() {
    // A CA and a server certificate for localhost and 127.0.0.1, made fresh for each run.
    auto d = dir_.path().string();
    run("bash " PARVEL_MAKE_CERTS " " + d);
    process_ = std::make_unique<LineProcess>(
        std::vector<std::string>{"node", PARVEL_SOCKET_PEER, d + "/server.pem", d + "/server.key"});
    Json ports = process_->wait_for([](const Json& l) { return l.contains("port"); });
    port_ = ports["port"].get<int>();
    stall_port_ = ports["stallPort"].get<int>();
}

std::vector<Json> SocketPeer::log(std::string_view kind) {
    process_->drain();
    std::vector<Json> out;
    for (const auto& l : process_->lines()) {
        if (l.contains(kind)) {
            out.push_back(l[std::string(kind)]);
        }
    }
    return out;
}

} // namespace parvel::testing
