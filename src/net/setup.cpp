#include "net/setup.hpp"

#include "parvel/build_config.hpp"

namespace parvel::net {

std::string user_agent() {
#ifdef _WIN32
    constexpr const char* platform = "Windows";
#else
    constexpr const char* platform = "Linux";
#endif
    return std::string("Parvel/") + build::version + " (" + platform + ")";
}

std::expected<NetSetup, std::string> NetSetup::build(std::string user_agent,
                                                     const std::string& extra_ca_file) {
    auto trust = TrustStore::load(extra_ca_file);
    if (!trust) {
        return std::unexpected(trust.error());
    }
    return NetSetup{.user_agent = std::move(user_agent), .trust = std::move(*trust)};
}

} // namespace parvel::net
