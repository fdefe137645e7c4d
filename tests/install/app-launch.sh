#!/usr/bin/env bash
# Starts the installed program the way the desktop does and checks what the desktop relies on:
# its window's class is the desktop entry's StartupWMClass, a second start hands over to the
# running instance and ends with status 0, and SIGTERM ends the first one with status 0.
# BUILD says what the program is: a release program takes the development options for ordinary
# launch arguments (a start with them hands over like any other); a development one starts an
# instance of its own for them, under another bus name and with its own data folder.
# Runs inside a display and session bus of its own (session.sh).
#   app-launch.sh PROGRAM DESKTOP_FILE release|development
set -euo pipefail
program=$1 desktop_file=$2 build=$3
[[ $build == release || $build == development ]] || { echo "app-launch: no build kind" >&2; exit 2; }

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

# The development options given to the program.
owns() {
    gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.NameHasOwner "$1" | grep -q true
}
dev_data=$HOME/dev-data
dev_start=("$program" --data-dir "$dev_data" --api-origin https://127.0.0.1:9)
if [[ $build == release ]]; then
    status=0
    timeout 20 "${dev_start[@]}" || status=$?
    ((status == 0)) || fail "a start with development options ended with status $status"
    kill -0 "$first" 2>/dev/null || fail "the first instance ended on a start with development options"
    [[ ! -e $dev_data ]] || fail "the release program used --data-dir"
    owns com.parvel.desktop.dev && fail "the release program started a development instance"
    # Nor does it load a page of a dev server: a start with --dev-url hands over like any other,
    # and neither process asks the dev server for anything.
    dev_log=$HOME/dev-server.log
    python3 -u -m http.server --bind 127.0.0.1 0 >"$dev_log" 2>&1 &
    dev_server=$!
    port=
    for _ in $(seq 50); do
        port=$(sed -n 's/^Serving HTTP on .* port \([0-9]*\).*/\1/p' "$dev_log")
        [[ -n $port ]] && break
        sleep 0.1
    done
    [[ -n $port ]] || fail "the dev server did not start: $(cat "$dev_log")"
    status=0
    timeout 20 "$program" --dev-url "http://127.0.0.1:$port/" || status=$?
    ((status == 0)) || fail "a start with --dev-url ended with status $status"
    sleep 2
    kill -0 "$first" 2>/dev/null || fail "the first instance ended on a start with --dev-url"
    owns com.parvel.desktop.dev && fail "the release program started a development instance for --dev-url"
    kill "$dev_server"
    wait "$dev_server" 2>/dev/null || true
    grep -q '"GET ' "$dev_log" && fail "the release program loaded the dev server's page: $(cat "$dev_log")"
else
    "${dev_start[@]}" &
    dev=$!
    # Set up once its own window is on the screen beside the first one.
    windows=0
    for _ in $(seq 150); do
        kill -0 "$dev" 2>/dev/null || fail "the development start ended (handed over?)"
        windows=$(xwininfo -root -tree | grep -c '^ *0x[0-9a-f]* "Parvel": ' || true)
        ((windows == 2)) && break
        sleep 0.1
    done
    ((windows == 2)) || fail "no window of the development instance within 15 s"
    owns com.parvel.desktop.dev || fail "the development instance is not on the bus"
    owns com.parvel.desktop || fail "the installed instance left the bus"
    kill -TERM "$dev"
    wait "$dev" || fail "SIGTERM ended the development instance with a failure"
fi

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
