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
    run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=parvel-test-ca -keyout " + d +
        "/ca.key -out " + d + "/ca.pem");
    write_file(dir_ / "ext.cnf",
               "subjectAltName=DNS:localhost,IP:127.0.0.1\n"
               "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,keyEncipherment\n"
               "extendedKeyUsage=serverAuth\n");
    run("openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout " + d +
        "/server.key -out " + d + "/server.csr");
    run("openssl x509 -req -in " + d + "/server.csr -CA " + d + "/ca.pem -CAkey " + d +
        "/ca.key -CAcreateserial -days 2 -extfile " + d + "/ext.cnf -out " + d + "/server.pem");
    process_ = std::make_unique<LineProcess>(
        std::vector<std::string>{"node", PARVEL_SOCKET_PEER, d + "/server.pem", d + "/server.key"});
    port_ = process_->wait_for([](const Json& l) { return l.contains("port"); })["port"].get<int>();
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
