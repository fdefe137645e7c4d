#!/usr/bin/env bash
# Starts the installed program the way the desktop does and checks what the desktop relies on:
# its window's class is the desktop entry's StartupWMClass, a second start hands over to the
# running instance and ends with status 0, and SIGTERM ends the first one with status 0.
# Runs inside a display and session bus of its own (session.sh).
#   app-launch.sh PROGRAM DESKTOP_FILE
set -euo pipefail
program=$1 desktop_file=$2

fail() {
    echo "app-launch: $*" >&2
    exit 1
}

wm_class=$(sed -n 's/^StartupWMClass=//p' "$desktop_file")
[[ -n $wm_class ]] || fail "$desktop_file has no StartupWMClass"

"$program" &
first=$!
stop_first() {
    kill -TERM "$first" 2>/dev/null || return 0
    for _ in $(seq 100); do
        kill -0 "$first" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -KILL "$first" 2>/dev/null || true
}
trap stop_first EXIT

# The main window, titled with the product name, appears once the program is set up.
window=
for _ in $(seq 150); do
    kill -0 "$first" 2>/dev/null || fail "$program ended before showing its window"
    window=$(xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) "Parvel": .*/\1/p' | head -n1)
    [[ -n $window ]] && break
    sleep 0.1
done
[[ -n $window ]] || fail "no window titled Parvel within 15 s"

# WM_CLASS(STRING) = "instance", "class": the desktop matches StartupWMClass against either.
classes=$(xprop -id "$window" WM_CLASS)
instance=$(sed -n 's/^WM_CLASS(STRING) = "\([^"]*\)", "\([^"]*\)"$/\1/p' <<<"$classes")
class=$(sed -n 's/^WM_CLASS(STRING) = "\([^"]*\)", "\([^"]*\)"$/\2/p' <<<"$classes")
[[ $instance == "$wm_class" || $class == "$wm_class" ]] ||
    fail "window class is ($classes), the desktop entry names StartupWMClass=$wm_class"

# A second start, here for a link, hands its arguments over and ends; the first keeps running.
status=0
timeout 20 "$program" parvel://chat/9 || status=$?
((status == 0)) || fail "the second start ended with status $status"
kill -0 "$first" 2>/dev/null || fail "the first instance ended on the second start"

trap - EXIT
kill -TERM "$first"
for _ in $(seq 200); do
    kill -0 "$first" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$first" 2>/dev/null; then
    kill -KILL "$first"
    fail "the program did not end within 20 s of SIGTERM"
fi
status=0
wait "$first" || status=$?
((status == 0)) || fail "SIGTERM ended the program with status $status"
echo "app-launch: window class $instance/$class, hand-over and SIGTERM end with status 0"
