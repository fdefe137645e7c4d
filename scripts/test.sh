#!/usr/bin/env bash
# Installs the dependencies, builds the test suite and runs it: first the plain build, then the
# same suite under AddressSanitizer and UndefinedBehaviorSanitizer, last clang-tidy over the
# sources (scripts/tidy.sh; any finding fails the run).
#   scripts/test.sh            everything
#   scripts/test.sh --quick    the plain build and its tests only
#   scripts/test.sh --tsan     also the ThreadSanitizer build
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh

presets=(test asan)
tidy=yes
for arg in "$@"; do
    case "$arg" in
    --quick)
        presets=(test)
        tidy=no
        ;;
    --tsan) presets+=(tsan) ;;
    *) echo "unknown option $arg" >&2; exit 2 ;;
    esac
done

jobs=$(nproc)
for preset in "${presets[@]}"; do
    echo "== $preset build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j"$jobs"
    echo "== $preset tests"
    ctest --preset "$preset" -j"$jobs"
done

if [ "$tidy" = yes ]; then
    echo "== clang-tidy"
    ./scripts/tidy.sh
fi
