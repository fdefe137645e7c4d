#include "peer_fixture.hpp"

namespace parvel::testing {

SocketPeer::SocketPeer() {
    make_test_certificates(dir_.path());
    server_ = std::make_unique<NodePeer>(
        "socket-server.mjs",
        std::vector<std::string>{(dir_ / "server.pem").string(), (dir_ / "server.key").string()});
    port_ = server_->ports()["port"].get<int>();
    stall_port_ = server_->ports()["stallPort"].get<int>();
    bad_tls_ = server_->ports()["badTls"].get<std::map<std::string, int>>();
}

std::vector<Json> SocketPeer::log(std::string_view kind) {
    auto& process = server_->process();
    process.drain();
    std::vector<Json> out;
    for (const auto& l : process.lines()) {
        if (l.contains(kind)) {
            out.push_back(l[std::string(kind)]);
        }
    }
    return out;
}

} // namespace parvel::testing
