#!/usr/bin/env bash
# Installs the dependencies, builds the application and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
# Until the desktop window lands, the application runs as its headless host: it reads JSON
# command lines on standard input and answers on standard output (see README.md).
exec ./build/release/tools/parvel-headless/parvel-headless "$@"
