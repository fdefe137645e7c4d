#!/usr/bin/env bash
# Builds the bench preset and runs every benchmark: the shell (invoke against plain fetches),
# start-up and idle memory against a minimal WebKitGTK window on the same page, the whole path
# (the web client's fetch, WebSocket and invoke in the real window against the engine's own
# classes in a bare view on the same loopback servers, alternating rounds, same CPUs), the HTTP
# bridge against curl, the WebSocket bridge against Node's ws client, and the command dispatch
# against the JSON work alone. Prints a table of ratios with their baselines and writes
# build/bench/bench-results/summary.json. Not part of the test command: machines are noisy, so
# run it on a quiet one. Needs what scripts/install-deps.sh and scripts/install-test-peers.sh
# install.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=build/bench
results=$build/bench-results
mkdir -p "$results"

cmake --preset bench
cmake --build --preset bench -j"$(nproc)"

echo "== shell: invoke against fetch"
cmake --build --preset bench --target bench-shell
echo "== start-up and idle memory against the minimal window"
PARVEL_BENCH_CPUS=${PARVEL_BENCH_CPUS:-0-3} taskset -c "${PARVEL_BENCH_CPUS:-0-3}" \
    cmake --build --preset bench --target bench-startup
echo "== the whole path in the page: the web client's classes against the engine's own"
# Both windows, their web processes and the servers share one set of CPUs.
PARVEL_BENCH_CPUS=${PARVEL_BENCH_CPUS:-0-3} taskset -c "${PARVEL_BENCH_CPUS:-0-3}" \
    cmake --build --preset bench --target bench-whole-path
echo "== HTTP bridge against curl"
"$build/bench/http/http_bridge_bench" | tee "$results/http-bench.txt"
echo "== HTTP response head against its number of names"
"$build/bench/http/http_head_bench" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_format=json \
    --benchmark_out="$results/head-bench.json" --benchmark_out_format=json >/dev/null
echo "== WebSocket bridge against ws"
"$build/bench/socket/socket_bench" | tee "$results/socket-bench.txt"
echo "== command dispatch"
"$build/bench/bridge/dispatch_bench" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_format=json \
    --benchmark_out="$results/dispatch-bench.json" --benchmark_out_format=json >/dev/null
echo "== one invoke call through the page bridge, by scheme and by message"
"$build/bench/bridge/page_bridge_bench" --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_format=json \
    --benchmark_out="$results/page-bridge-bench.json" --benchmark_out_format=json >/dev/null

python3 bench/summarise.py "$results"
