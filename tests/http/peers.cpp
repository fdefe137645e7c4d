#include "peers.hpp"

namespace parvel::testing {

PeerServers::PeerServers(const std::filesystem::path& dir) : dir_(dir) {
    make_test_certificates(dir_);
    server_ =
        std::make_unique<NodePeer>("http-server.mjs", std::vector<std::string>{dir_.string()});
}

std::string PeerServers::origin(const std::string& name) const {
    return "https://127.0.0.1:" + std::to_string(port(name));
}

std::string PeerServers::api_origins() const {
    std::string out;
    for (const char* name :
         {"h1", "h2", "untrusted", "silent", "refused", "raw", "retiring", "pingless"}) {
        out += origin(name) + " ";
    }
    return out;
}

NginxServers::NginxServers(const PeerServers& peers, int keepalive_requests) {
    server_ = std::make_unique<NodePeer>(
        "nginx.mjs",
        std::vector<std::string>{peers.dir().string(), std::to_string(peers.port("h1")),
                                 std::to_string(keepalive_requests)});
}

std::string NginxServers::origin(const std::string& name) const {
    return "https://127.0.0.1:" + std::to_string(server_->ports().at(name).get<int>());
}

} // namespace parvel::testing
