#!/usr/bin/env bash
# Runs a command with dunst serving notifications on the session bus, under an X server of its
# own; both are stopped afterwards. Run it inside tests/support/service-session.sh.
#   with-dunst.sh COMMAND [ARG ...]
set -euo pipefail
work=$(mktemp -d /tmp/parvel-dunst.XXXXXX)
xvfb_pid= dunst_pid=
cleanup() {
    [[ -n $dunst_pid ]] && kill "$dunst_pid" 2>/dev/null && wait "$dunst_pid" 2>/dev/null
    [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
# shellcheck source=SCRIPTDIR/../support/xvfb.sh
. "$(dirname "$0")/../support/xvfb.sh"
start_xvfb "$work"
# Nothing of the machine's own configuration; notifications stay until they are acted on.
cat >"$work/dunstrc" <<'RC'
[global]
    timeout = 0
    idle_threshold = 0
RC
dunst -config "$work/dunstrc" >"$work/dunst.log" 2>&1 &
dunst_pid=$!
for _ in $(seq 100); do
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner org.freedesktop.Notifications 2>/dev/null |
        grep -q true && break
    sleep 0.05
done
status=0
"$@" || status=$?
((status == 0)) || { echo "dunst's log:" >&2; cat "$work/dunst.log" >&2; }
exit "$status"
