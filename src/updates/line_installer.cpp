#include "updates/installer.hpp"

namespace parvel::updates {

boost::asio::awaitable<std::expected<Handover, std::string>>
LineInstaller::install(const InstallRequest& request, boost::asio::any_io_executor /*io*/) {
    Json install = Json::object();
    install["kind"] = kind_name(request.kind);
    install["file"] = request.file.string();
    install["args"] = request.args;
    write_(Json{{"install", std::move(install)}});
    co_return Handover::started;
}

} // namespace parvel::updates
