#!/usr/bin/env bash
# Installs the dependencies, builds the test suite and runs it: first the plain build, then the
# same suite under AddressSanitizer and UndefinedBehaviorSanitizer, then clang-tidy over the
# sources (scripts/tidy.sh; any finding fails the run). Run as root (as in CI), it last builds
# the Debian package and checks it: lintian, apt-get install, the installed program, removal
# (tests/install/check-package.sh).
#   scripts/test.sh            everything
#   scripts/test.sh --quick    the plain build and its tests only
#   scripts/test.sh --tsan     also the ThreadSanitizer build
#   scripts/test.sh --windows  the Windows x64 cross build instead, its tests run under Wine,
#                              and the suites that drive the host from Linux against the
#                              Windows host (scripts/install-windows-deps.sh installs what the
#                              cross build needs)
#   scripts/test.sh --windows-ci  the same, less the cases tests/windows/ci-excluded.txt names
#                              (each failed at least once here; .ci/run runs this), and a
#                              failed case run once more (Wine at times fails to start one)
set -euo pipefail
cd "$(dirname "$0")/.."

if [[ " $* " == *" --windows "* || " $* " == *" --windows-ci "* ]]; then
    (($# == 1)) || { echo "$1 takes no other option" >&2; exit 2; }
    # CI leaves out the cases its list names: one pattern a line, its reason after a "#".
    exclude=()
    if [[ $1 == --windows-ci ]]; then
        patterns=$(sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e '/^$/d' tests/windows/ci-excluded.txt |
            paste -sd '|' -)
        [[ -z $patterns ]] || exclude=(-E "$patterns")
        # Under load, Wine now and then fails to start a test program at all (the case ends in
        # 0.00 s with no output, and passes when run again): CI gives a failed case one more run.
        exclude+=(--repeat until-pass:2)
    fi
    ./scripts/install-windows-deps.sh
    echo "== windows build"
    cmake --preset windows >/dev/null
    cmake --build --preset windows -j"$(nproc)"
    echo "== windows tests (Wine)"
    status=0
    ctest --preset windows -j"$(nproc)" "${exclude[@]}" || status=$?
    # The Linux suites that drive the host from outside (their Node servers, the web client's
    # fetch and WebSocket classes) against the Windows host under Wine: a Linux build of them.
    echo "== the host's Linux suites against the Windows host (Wine)"
    ./scripts/install-deps.sh
    cmake --preset test -B build/wine-host \
        -DPARVEL_WINDOWS_HEADLESS="$PWD/build/windows/tools/parvel-headless/parvel-headless.exe" \
        -DPARVEL_WINDOWS_WINEPREFIX="$PWD/build/windows/wine" >/dev/null
    cmake --build build/wine-host -j"$(nproc)" --target http_bridge_tests socket_tests
    ctest --test-dir build/wine-host -L wine -j"$(nproc)" --output-on-failure "${exclude[@]}" ||
        status=$?
    # The host's wrapper kept the prefix's Wine server running between the hosts it started.
    WINEPREFIX="$PWD/build/windows/wine" /usr/lib/wine/wineserver64 -k 2>/dev/null || true
    exit "$status"
fi

./scripts/install-deps.sh

presets=(test asan)
tidy=yes
package=yes
for arg in "$@"; do
    case "$arg" in
    --quick)
        presets=(test)
        tidy=no
        package=no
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
    # The presets leave out the tests labelled "slow" (real waits of the shipped limits); an
    # exclusion that matches no label, given here, takes them back in.
    ctest --preset "$preset" -j"$jobs" --label-exclude '^$'
done

if [ "$tidy" = yes ]; then
    echo "== clang-tidy"
    ./scripts/tidy.sh
fi

if [ "$package" = yes ] && [ "$(id -u)" = 0 ]; then
    echo "== Debian package"
    ./scripts/package.sh --no-deps
    ./tests/install/check-package.sh build/release/package/parvel_*.deb
fi
