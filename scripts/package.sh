#!/usr/bin/env bash
# Builds the release preset and its Debian package, build/release/package/parvel_<version>_<arch>.deb,
# which `apt install ./build/release/package/parvel_*.deb` installs.
#   scripts/package.sh              installs the dependencies first (as root)
#   scripts/package.sh --no-deps    when they are in place already
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
"") ./scripts/install-deps.sh ;;
--no-deps) ;;
*) echo "unknown option $1" >&2; exit 2 ;;
esac
cmake --preset release >/dev/null
cmake --build --preset release -j"$(nproc)"
rm -rf build/release/package
cpack --preset release
