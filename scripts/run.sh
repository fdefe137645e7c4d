#!/usr/bin/env bash
# Installs the dependencies, builds the application and opens its window (needs a display).
# Arguments are passed on, e.g. ./scripts/run.sh --hidden or ./scripts/run.sh parvel://chat/7
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)" --target parvel
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    # The headless host it suggests is built here, so the command it names works as given.
    cmake --build --preset release -j"$(nproc)" --target parvel-headless
    echo "run.sh: no display (DISPLAY is not set); the window needs one." >&2
    echo "run.sh: without a display, try the headless host: ./build/release/tools/parvel-headless/parvel-headless" >&2
fi
exec ./build/release/src/main/parvel "$@"
