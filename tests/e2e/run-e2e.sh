#!/usr/bin/env bash
# Runs one end-to-end test file (or a benchmark script) against the real parvel, inside a
# display, a session bus and a home folder that this script starts and removes itself.
#   run-e2e.sh PARVEL_BINARY ARTIFACT_DIR FILE.test.mjs|SCRIPT.mjs
set -euo pipefail
binary=$1 artifacts=$2 test_file=$3

work=$(mktemp -d /tmp/parvel-e2e.XXXXXX)
xvfb_pid=
cleanup() {
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# A fresh home: settings, WebKit data and the runtime folder (0700) of this run only.
export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config
export XDG_CACHE_HOME=$work/home/cache XDG_RUNTIME_DIR=$work/runtime
mkdir -p "$HOME" "$XDG_DATA_HOME" && mkdir -m 0700 "$XDG_RUNTIME_DIR"
mkdir -p "$artifacts"

# shellcheck source=SCRIPTDIR/../support/xvfb.sh
. "$(dirname "$0")/../support/xvfb.sh"
start_xvfb "$work"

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
    report_xvfb
    exit "$status"
fi
