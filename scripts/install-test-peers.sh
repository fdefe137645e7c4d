#!/usr/bin/env bash
# Installs the npm packages of the test peers (servers the tests start on loopback), all of them
# in tests/peers with one package.json.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=tests/peers
if [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules" ]; then
    npm ci --prefix "$dir" --no-audit --no-fund --loglevel=error
fi
