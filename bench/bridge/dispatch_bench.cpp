// The command dispatch alone, in process: the invoke body parsed, the caller and the permission
// set checked, the arguments checked, a sync handler run and its answer written as JSON. The
// baseline in the same run is parsing and writing the same JSON with nothing else, so the ratio
// is what the bridge's own rules cost on top of the JSON work every call needs anyway.

#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>

#include "bridge/command_table.hpp"
#include "core/json.hpp"

namespace {

using namespace parvel;
using bridge::ArgKind;
using bridge::ArgSpec;

constexpr std::string_view body =
    R"({"id":42,"text":"Anna: the contract is signed","on":true,"count":7})";

bridge::CommandTable& table() {
    static boost::asio::io_context io;
    static bridge::CommandTable t = [] {
        bridge::CommandTable made(bridge::PermissionSet::builtin(), io.get_executor());
        // A name of the built-in permission set, so that the real permission check runs.
        made.add({.name = "set_badge",
                  .args = {ArgSpec::of("id", ArgKind::u32), ArgSpec::of("text", ArgKind::string),
                           ArgSpec::of("on", ArgKind::boolean), ArgSpec::of("count", ArgKind::i64)},
                  .handler = bridge::SyncHandler([](bridge::Call& call) -> bridge::Result {
                      Json answer = Json::object();
                      answer["id"] = call.args.u32("id");
                      answer["count"] = call.args.i64("count") + 1;
                      return answer;
                  })});
        return made;
    }();
    return t;
}

void dispatch(benchmark::State& state) {
    const bridge::Caller caller{.window = "main", .local = true};
    const std::string command = "set_badge";
    auto& t = table();
    for (auto _ : state) {
        auto args = parse_tracked(body);
        std::string written;
        t.dispatch(caller, command, bridge::Payload(std::move(*args)),
                   [&written](bridge::Result result) { written = std::get<Json>(*result).dump(); });
        benchmark::DoNotOptimize(written);
    }
}
BENCHMARK(dispatch);

// The same JSON parsed (with the repeated-member tracking the bridge uses) and an answer of
// the same size written, and nothing else.
void json_alone(benchmark::State& state) {
    for (auto _ : state) {
        auto args = parse_tracked(body);
        Json answer = Json::object();
        answer["id"] = args->value["id"];
        answer["count"] = args->value["count"].get<std::int64_t>() + 1;
        std::string written = answer.dump();
        benchmark::DoNotOptimize(written);
    }
}
BENCHMARK(json_alone);

} // namespace

BENCHMARK_MAIN();
