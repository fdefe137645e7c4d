#!/usr/bin/env bash
# Installs the npm packages of the test peers (servers the tests start on loopback).
set -euo pipefail
cd "$(dirname "$0")/.."
for dir in tests/socket/peer tests/peers; do
    if [ ! -d "$dir/node_modules" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules" ]; then
        npm ci --prefix "$dir" --no-audit --no-fund --loglevel=error
    fi
done
