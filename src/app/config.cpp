#include "app/config.hpp"

#include <algorithm>
#include <parvel/build_config.hpp>
#include <stdexcept>

#include "app/embedded_shell_config.hpp"
#include "app/run.hpp"
#include "shell/assets/assets.hpp"

namespace parvel {

namespace {

std::vector<std::string> words(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        auto start = text.find_first_not_of(" \t\r\n", i);
        if (start == std::string_view::npos) {
            break;
        }
        auto end = text.find_first_of(" \t\r\n", start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        out.emplace_back(text.substr(start, end - start));
        i = end;
    }
    return out;
}

// "disabled" keeps a hidden page at full speed; "throttle" and "suspend" (and no entry) leave the
// engine's own policy, which slows hidden pages.
bool background_throttling(const Json& w) {
    auto it = w.find("backgroundThrottling");
    if (it == w.end()) {
        return true;
    }
    auto value = it->is_string() ? it->get<std::string>() : std::string();
    if (value == "disabled") {
        return false;
    }
    if (value == "throttle" || value == "suspend") {
        return true;
    }
    throw std::runtime_error(
        "backgroundThrottling must be \"disabled\", \"throttle\" or \"suspend\"");
}

shell::WindowOptions window_options(const Json& w) {
    shell::WindowOptions o;
    o.label = w.at("label").get<std::string>();
    o.title = w.at("title").get<std::string>();
    o.url = w.at("url").get<std::string>();
    o.width = w.at("width").get<int>();
    o.height = w.at("height").get<int>();
    o.min_width = w.at("minWidth").get<int>();
    o.min_height = w.at("minHeight").get<int>();
    o.center = w.value("center", false);
    o.visible = w.value("visible", true);
    o.dark_theme = w.value("theme", std::string("light")) == "dark";
    if (auto bg = w.find("backgroundColor"); bg != w.end()) {
        if (!bg->is_array() || bg->size() != 4) {
            throw std::runtime_error("backgroundColor must be [red, green, blue, alpha]");
        }
        for (std::size_t i = 0; i < 4; ++i) {
            o.background[i] = bg->at(i).get<std::uint8_t>();
        }
    }
    o.browser_args = w.value("additionalBrowserArgs", std::string());
    o.background_throttling = background_throttling(w);
    return o;
}

} // namespace

std::string content_security_policy(const Json& security,
                                    std::span<const std::string_view> script_hashes,
                                    std::string_view api_origins) {
    auto hashed = security.value("scriptHashes", std::string());
    auto with_api = security.value("apiOrigin", Json::array());
    std::string policy;
    for (const auto& [directive, sources] : security.at("csp").items()) {
        std::string line = directive + " " + sources.get<std::string>();
        if (directive == hashed) {
            for (auto hash : script_hashes) {
                line += " '" + std::string(hash) + "'";
            }
        }
        if (std::ranges::find(with_api, Json(directive)) != with_api.end()) {
            for (const auto& origin : words(api_origins)) {
                line += " " + origin;
            }
        }
        policy += (policy.empty() ? "" : "; ") + line;
    }
    return policy;
}

std::expected<ShellConfig, std::string> build_shell_config(std::string_view text,
                                                           std::span<const std::string_view> hashes,
                                                           std::string_view api_origins) {
    try {
        auto doc = Json::parse(text);
        ShellConfig cfg;
        cfg.product_name = doc.at("productName").get<std::string>();
        cfg.identifier = doc.at("identifier").get<std::string>();
        cfg.version = build::version;
        auto policy = content_security_policy(doc.at("security"), hashes, api_origins);
        for (const auto& w : doc.at("windows")) {
            auto o = window_options(w);
            o.content_security_policy = policy;
            cfg.windows.push_back(std::move(o));
        }
        cfg.window_state_file = doc.at("plugins").at("window-state").at("file").get<std::string>();
        cfg.plugins = doc.at("plugins");
        return cfg;
    } catch (const std::exception& e) {
        return std::unexpected(std::string(e.what()));
    }
}

Deployment build_deployment() {
    return {.api_origins = build::api_origins,
            .web_origin = build::web_origin,
            .extra_ca_file = {},
            .update_endpoints = words(build::update_endpoints),
            .update_pubkey = build::update_pubkey};
}

std::expected<ShellConfig, std::string> build_shell_config(std::string_view api_origins) {
    return build_shell_config(config::shell, shell::web_script_hashes(), api_origins);
}

} // namespace parvel
