#!/usr/bin/env bash
# Installs the npm packages the tests use: the test peers (servers the tests start on loopback)
# in tests/peers, the web client's type checker in tests/web, and the reference client's local
# service in examples/service, each with its own package.json.
set -euo pipefail
cd "$(dirname "$0")/.."
for dir in tests/peers tests/web examples/service; do
    if [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules" ]; then
        npm ci --prefix "$dir" --no-audit --no-fund --loglevel=error
    fi
done
