// One invoke call through the page bridge in process, as the engine hands it over: by the app
// scheme (a POST with the request headers WebKit gives a fetch, its answer with every header
// of the origin) and by the script-message channel (the JSON text the runtime posts, the answer
// text). Both go through the real command table to a sync handler. The baseline in the same
// run is the table's dispatch of the same call alone, so each ratio is what that transport's
// native side costs on top of the command.

#include <string>

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>

#include "bridge/command_table.hpp"
#include "core/json.hpp"
#include "shell/page_bridge.hpp"
#include "shell/page_rules.hpp"

namespace {

using namespace parvel;

constexpr std::string_view args = R"({"on":true})";

bridge::CommandTable& table() {
    static boost::asio::io_context io;
    static bridge::CommandTable t = [] {
        bridge::CommandTable made(bridge::PermissionSet::builtin(), io.get_executor());
        made.add({.name = "set_autostart",
                  .args = {bridge::ArgSpec::of("on", bridge::ArgKind::boolean)},
                  .handler = bridge::SyncHandler([](bridge::Call& call) -> bridge::Result {
                      return Json(call.args.boolean("on"));
                  })});
        return made;
    }();
    return t;
}

shell::PageBridge& page() {
    static shell::PageBridge bridge = [] {
        shell::PageBridge made({.origin = std::string(shell::scheme_origin),
                                .run_script = [](const std::string&) {},
                                .post = [](std::move_only_function<void()> task) { task(); }});
        made.set_content_security_policy(
            "default-src 'self'; script-src 'self'; connect-src 'self' https://api.example");
        made.set_invoke([](const bridge::Caller& caller, const std::string& command,
                           bridge::Payload payload, bridge::Responder respond) {
            table().dispatch(caller, command, std::move(payload), std::move(respond));
        });
        made.set_page_uri(std::string(shell::scheme_origin) + "/index.html");
        return made;
    }();
    return bridge;
}

const std::string view_uri = std::string(shell::scheme_origin) + "/index.html";

void dispatch_alone(benchmark::State& state) {
    const bridge::Caller caller{.window = "main", .local = true};
    const std::string command = "set_autostart";
    for (auto _ : state) {
        auto doc = parse_tracked(args);
        std::string written;
        table().dispatch(
            caller, command, bridge::Payload(std::move(*doc)),
            [&written](bridge::Result result) { written = std::get<Json>(*result).dump(); });
        benchmark::DoNotOptimize(written);
    }
}
BENCHMARK(dispatch_alone);

void by_scheme(benchmark::State& state) {
    auto& bridge = page();
    for (auto _ : state) {
        shell::PageRequest request{
            .method = "POST",
            .path = "/ipc/set_autostart",
            .headers = {{"Referer", view_uri},
                        {"Content-Type", "application/json"},
                        {"X-Parvel-Bridge", "1"},
                        {"Accept", "*/*"},
                        {"User-Agent", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 "
                                       "(KHTML, like Gecko) Version/18.0 Safari/605.1.15"},
                        {"Accept-Encoding", "gzip, deflate"},
                        {"Accept-Language", "en-US"},
                        {"Sec-Fetch-Mode", "cors"}},
            .body = bridge::Bytes(args.begin(), args.end()),
            .main_view = true,
            .view_uri = view_uri};
        shell::PageResponse answer;
        bridge.serve(std::move(request),
                     [&answer](shell::PageResponse given) { answer = std::move(given); });
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(by_scheme);

void by_message(benchmark::State& state) {
    auto& bridge = page();
    const std::string script = bridge.runtime_script();
    const std::string_view mark = "const __parvelMessageKey = \"";
    auto at = script.find(mark) + mark.size();
    const std::string key = script.substr(at, script.find('"', at) - at);
    const std::string text =
        R"({"key":")" + key + R"(","call":["set_autostart",)" + std::string(args) + "]}";
    for (auto _ : state) {
        std::string answer;
        bridge.serve_message({.main_view = true, .view_uri = view_uri, .text = text},
                             [&answer](std::string given) { answer = std::move(given); });
        benchmark::DoNotOptimize(answer);
    }
}
BENCHMARK(by_message);

} // namespace

BENCHMARK_MAIN();
