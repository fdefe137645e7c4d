#!/usr/bin/env bash
# Runs one end-to-end test file (or a benchmark script) against the real parvel, inside a
# display, a session bus and a home folder that this script starts and removes itself.
#   run-e2e.sh [--wayland|--wayland-seat] PARVEL_BINARY ARTIFACT_DIR FILE.test.mjs|SCRIPT.mjs
# With --wayland the display is a headless weston instead of Xvfb, and GTK is told to use it.
# With --wayland-seat weston runs in a window of Xvfb instead, so that xdotool's pointer and
# keyboard on DISPLAY reach it: its seat.
set -euo pipefail
wayland=false seat=false
if [[ $1 == --wayland || $1 == --wayland-seat ]]; then
    wayland=true
    [[ $1 == --wayland-seat ]] && seat=true
    shift
fi
binary=$1 artifacts=$2 test_file=$3

work=$(mktemp -d /tmp/parvel-e2e.XXXXXX)
xvfb_pid= weston_pid=
cleanup() {
    # weston first: in a window of Xvfb it would end with an error once its display is gone.
    if [[ -n $weston_pid ]]; then
        kill "$weston_pid" 2>/dev/null && wait "$weston_pid" 2>/dev/null || true
    fi
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A fresh home: settings, WebKit data and the runtime folder (0700) of this run only.
export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config
export XDG_CACHE_HOME=$work/home/cache XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_DATA_HOME" && mkdir -m 0700 "$XDG_RUNTIME_DIR"
mkdir -p "$artifacts"

if $seat; then
    # shellcheck source=SCRIPTDIR/../support/xvfb.sh
    . "$(dirname "$0")/../support/xvfb.sh"
    # shellcheck source=SCRIPTDIR/../support/weston.sh
    . "$(dirname "$0")/../support/weston.sh"
    start_xvfb "$work"
    start_weston "$work" x11
    export GDK_BACKEND=wayland
elif $wayland; then
    # shellcheck source=SCRIPTDIR/../support/weston.sh
    . "$(dirname "$0")/../support/weston.sh"
    start_weston "$work"
    unset DISPLAY
    export GDK_BACKEND=wayland
else
    # shellcheck source=SCRIPTDIR/../support/xvfb.sh
    . "$(dirname "$0")/../support/xvfb.sh"
    start_xvfb "$work"
fi

# Software paint is quick and steady under Xvfb; the product keeps the engine's default.
export WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1
export PARVEL_BIN=$binary PARVEL_ARTIFACTS=$artifacts
unset DBUS_SESSION_BUS_ADDRESS
# shellcheck source=SCRIPTDIR/../support/session-bus.sh
. "$(dirname "$0")/../support/session-bus.sh"
bus_config=$(session_bus_config "$work")
status=0
if [[ $test_file == *.test.mjs ]]; then
    dbus-run-session --config-file="$bus_config" -- node --test --test-reporter=spec "$test_file" ||
        status=$?
else
    dbus-run-session --config-file="$bus_config" -- node "$test_file" || status=$?
fi
if ((status != 0)); then
    if $wayland; then report_weston; fi
    if ! $wayland || $seat; then report_xvfb; fi
    exit "$status"
fi
