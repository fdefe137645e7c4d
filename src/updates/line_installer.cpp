#include "updates/installer.hpp"

namespace parvel::updates {

std::expected<void, std::string> LineInstaller::start(const InstallRequest& request) {
    Json install = Json::object();
    install["kind"] = kind_name(request.kind);
    install["file"] = request.file.string();
    install["args"] = request.args;
    write_(Json{{"install", std::move(install)}});
    return {};
}

} // namespace parvel::updates
