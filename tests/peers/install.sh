#!/usr/bin/env bash
# Installs the test servers' npm packages from the lock file, unless that was already done.
set -euo pipefail
cd "$(dirname "$0")"
if [[ node_modules/.package-lock.json -nt package-lock.json ]]; then
    exit 0
fi
npm ci --no-audit --no-fund --loglevel=error
