#!/usr/bin/env bash
# Runs a command inside a desktop session of its own: a fresh home with its XDG folders, an Xvfb
# display and a session bus, all removed afterwards. Nothing of the user's session is read.
#   session.sh COMMAND [ARG ...]
set -euo pipefail

work=$(mktemp -d /tmp/parvel-session.XXXXXX)
xvfb_pid=
cleanup() {
    if [[ -n $xvfb_pid ]]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config
export XDG_CACHE_HOME=$work/home/cache XDG_RUNTIME_DIR=$work/runtime
unset XDG_DATA_DIRS XDG_CONFIG_DIRS XDG_CURRENT_DESKTOP DESKTOP_SESSION
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
mkdir -m 0700 "$XDG_RUNTIME_DIR"

# shellcheck source=SCRIPTDIR/../support/xvfb.sh
. "$(dirname "$0")/../support/xvfb.sh"
start_xvfb "$work"
export WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY

# shellcheck source=SCRIPTDIR/../support/session-bus.sh
. "$(dirname "$0")/../support/session-bus.sh"
status=0
dbus-run-session --config-file="$(session_bus_config "$work")" -- "$@" || status=$?
if ((status != 0)); then
    report_xvfb
    exit "$status"
fi
