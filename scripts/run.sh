#!/usr/bin/env bash
# Installs the dependencies, builds the application and opens its window (needs a display).
# Arguments are passed on, e.g. ./scripts/run.sh --hidden or ./scripts/run.sh parvel://chat/7
#   ./scripts/run.sh --demo   the reference client (examples/reference-client) against the
#                             local service (examples/service), which this script starts and
#                             stops again when the window quits
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

no_display() {
    if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
        echo "run.sh: no display (DISPLAY is not set); the window needs one." >&2
        echo "run.sh: without a display, try the headless host: $1" >&2
    fi
}

if [[ ${1-} == --demo ]]; then
    shift
    npm ci --prefix examples/service --no-audit --no-fund --loglevel=error >/dev/null
    cmake --preset demo >/dev/null
    cmake --build --preset demo -j"$(nproc)" --target parvel parvel-headless
    no_display "./build/demo/tools/parvel-headless/parvel-headless --api-origin https://127.0.0.1:8443"
    data=${XDG_CACHE_HOME:-$HOME/.cache}/parvel-demo
    mkdir -p "$data/app"
    # The service prints where it listens and its CA once it is up; it ends with this script.
    log=$(mktemp)
    node examples/service/server.mjs --port 8443 --data "$data/service" \
        --chatter "${PARVEL_DEMO_CHATTER:-30}" >"$log" &
    service=$!
    trap 'kill "$service" 2>/dev/null; rm -f "$log"' EXIT
    for _ in $(seq 100); do
        [[ -s $log ]] && break
        kill -0 "$service" 2>/dev/null || { echo "run.sh: the demo service did not start" >&2; exit 1; }
        sleep 0.1
    done
    origin=$(sed -n 's/.*"origin":"\([^"]*\)".*/\1/p' "$log")
    ca=$(sed -n 's/.*"ca":"\([^"]*\)".*/\1/p' "$log")
    echo "run.sh: the demo service runs at $origin" >&2
    status=0
    ./build/demo/src/main/parvel --api-origin "$origin" --ca-file "$ca" --data-dir "$data/app" \
        "$@" || status=$?
    exit "$status"
fi

cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" --target parvel parvel-headless
no_display "./build/release/tools/parvel-headless/parvel-headless"
exec ./build/release/src/main/parvel "$@"
