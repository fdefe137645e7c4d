// The response head's header list as the web client gets it, for heads of 10 to 22,000 distinct
// names (22,000 fit in the 300 KiB head limit). The cost per header should not grow with the
// number of names: Google Benchmark fits the complexity, and the summary compares the cost per
// header of the largest head with that of a 10-header head in the same run.

#include <string>

#include <benchmark/benchmark.h>

#include "http/head.hpp"

namespace {

using parvel::http::HeaderPairs;

HeaderPairs head_of(long names) {
    HeaderPairs pairs;
    for (long i = 0; i < names; ++i) {
        pairs.emplace_back("x-header-" + std::to_string(i), "value " + std::to_string(i));
    }
    return pairs;
}

void response_headers(benchmark::State& state) {
    const HeaderPairs pairs = head_of(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(parvel::http::response_headers(pairs, false));
    }
    state.SetComplexityN(state.range(0));
    state.counters["ns_per_header"] = benchmark::Counter(
        static_cast<double>(state.range(0)),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(response_headers)->Arg(10)->Arg(100)->Arg(1000)->Arg(22000)->Complexity();

} // namespace

BENCHMARK_MAIN();
