#include "app/config.hpp"

#include <parvel/build_config.hpp>
#include <pthread.h>

#include "app/embedded_shell_config.hpp"
#include "core/json.hpp"

namespace parvel {

std::expected<ShellConfig, std::string> build_shell_config() {
    try {
        auto doc = Json::parse(config::shell);
        ShellConfig cfg;
        cfg.product_name = doc.at("productName").get<std::string>();
        cfg.identifier = doc.at("identifier").get<std::string>();
        cfg.version = build::version;
        for (const auto& w : doc.at("windows")) {
            shell::WindowOptions o;
            o.label = w.at("label").get<std::string>();
            o.title = w.at("title").get<std::string>();
            o.url = w.at("url").get<std::string>();
            o.width = w.at("width").get<int>();
            o.height = w.at("height").get<int>();
            o.min_width = w.at("minWidth").get<int>();
            o.min_height = w.at("minHeight").get<int>();
            cfg.windows.push_back(std::move(o));
        }
        return cfg;
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

std::expected<void, std::string> run_on_large_stack(std::function<void()> work) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        return std::unexpected("unable to create thread with 8MiB stack");
    }
    pthread_attr_setstacksize(&attr, 8u << 20);
    pthread_t thread;
    auto entry = [](void* arg) -> void* {
        (*static_cast<std::function<void()>*>(arg))();
        return nullptr;
    };
    int rc = pthread_create(&thread, &attr, entry, &work);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        return std::unexpected("unable to create thread with 8MiB stack");
    }
    pthread_join(thread, nullptr);
    return {};
}

} // namespace parvel
