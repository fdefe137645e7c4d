#include "http/net.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <openssl/bio.h>
#include <openssl/pem.h>

#include "parvel/build_config.hpp"

namespace parvel::http {

std::string user_agent() {
#ifdef _WIN32
    constexpr const char* platform = "Windows";
#else
    constexpr const char* platform = "Linux";
#endif
    return std::string("Parvel/") + build::version + " (" + platform + ")";
}

namespace {

struct BioDeleter {
    void operator()(BIO* b) const { BIO_free(b); }
};

std::expected<std::shared_ptr<const std::vector<X509Handle>>, std::string>
load_anchors(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::unexpected("cannot read the CA file " + path);
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string pem = text.str();
    std::unique_ptr<BIO, BioDeleter> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    auto anchors = std::make_shared<std::vector<X509Handle>>();
    while (X509* cert = bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr) {
        anchors->emplace_back(cert);
    }
    if (anchors->empty()) {
        return std::unexpected("the CA file " + path + " holds no certificate");
    }
    return anchors;
}

} // namespace

std::expected<std::shared_ptr<Net>, std::string> Net::build(const NetOptions& options,
                                                            asio::any_io_executor waits) {
    ClientSettings common{.user_agent = options.user_agent,
                          .http2 = true,
                          .extra_anchors = {},
                          .idle_limit = options.idle_limit,
                          .max_host_connections = options.max_host_connections};
    if (!options.extra_ca_file.empty()) {
        auto anchors = load_anchors(options.extra_ca_file);
        if (!anchors) {
            return std::unexpected(anchors.error());
        }
        common.extra_anchors = *anchors;
    }
    auto net = std::make_shared<Net>();
    auto exchange = Client::create(common, waits);
    if (!exchange) {
        return std::unexpected(exchange.error());
    }
    net->exchange_ = std::move(*exchange);
    ClientSettings sockets = common;
    sockets.http2 = false;
    auto socket = Client::create(sockets, waits);
    if (!socket) {
        return std::unexpected(socket.error());
    }
    net->socket_ = std::move(*socket);
    return net;
}

} // namespace parvel::http
