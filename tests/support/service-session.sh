#!/usr/bin/env bash
# Runs a command in a session of its own: a fresh home and runtime folder, a session bus, and
# gnome-keyring's secret service unlocked in it. Everything is stopped and removed afterwards;
# nothing of the user's session is read or touched.
#   service-session.sh COMMAND [ARG ...]
# The command may start more services on the bus (a notification daemon, say) itself.
set -euo pipefail
[[ -n ${PARVEL_SESSION_TRACE-} ]] && set -x

# The PID of a bus name's owner, or nothing while the name has none (the daemon may take its
# name after --unlock has returned, so a miss must not end the script under set -e).
bus_pid() {
    local answer
    answer=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
        --method org.freedesktop.DBus.GetConnectionUnixProcessID "$1" 2>/dev/null) || return 0
    sed -n 's/^(uint32 \([0-9]*\),)$/\1/p' <<<"$answer"
}
# The name may come before the login keyring is the default collection; storing meanwhile would
# ask to create one through a prompt, which waits for a person who never comes.
default_collection() {
    gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
        --method org.freedesktop.Secret.Service.ReadAlias default 2>/dev/null || true
}
# Starts the daemon and waits until it serves; its PID goes to $PARVEL_KEYRING_PID_FILE.
start_keyring() {
    # An empty password makes the daemon ask for one through a prompt, which fails without a
    # display; any other unlocks the login keyring at once.
    printf %s parvel-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    local keyring=
    for _ in $(seq 100); do
        keyring=$(bus_pid org.freedesktop.secrets)
        [[ -n $keyring ]] && break
        sleep 0.05
    done
    [[ -n $keyring ]] || { echo "gnome-keyring-daemon did not take its bus name" >&2; return 1; }
    echo "$keyring" >"$PARVEL_KEYRING_PID_FILE"
    for _ in $(seq 100); do
        [[ $(default_collection) == *"/collection/"* ]] && break
        sleep 0.05
    done
    [[ $(default_collection) == *"/collection/"* ]] ||
        { echo "gnome-keyring-daemon has no default collection" >&2; return 1; }
}

# `$PARVEL_KEYRING_RESTART` (this script with --restart-keyring, inside the session) stops the
# session's daemon and starts a new one on the same keyring files, for tests of a secret service
# that restarts.
if [[ ${1-} == --restart-keyring ]]; then
    kill "$(cat "$PARVEL_KEYRING_PID_FILE")"
    for _ in $(seq 100); do
        [[ -z $(bus_pid org.freedesktop.secrets) ]] && break
        sleep 0.05
    done
    start_keyring
    exit 0
fi

if [[ ${1-} != --inside ]]; then
    work=$(mktemp -d /tmp/parvel-services.XXXXXX)
    trap 'rm -rf "$work"' EXIT
    export HOME=$work/home XDG_DATA_HOME=$work/home/data XDG_CONFIG_HOME=$work/home/config
    export XDG_CACHE_HOME=$work/home/cache XDG_RUNTIME_DIR=$work/runtime
    unset XDG_DATA_DIRS XDG_CONFIG_DIRS XDG_CURRENT_DESKTOP DESKTOP_SESSION
    unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL
    mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
    mkdir -m 0700 "$XDG_RUNTIME_DIR"
    # shellcheck source=SCRIPTDIR/session-bus.sh
    . "$(dirname "$0")/session-bus.sh"
    status=0
    # PARVEL_SESSION_BUS_CONFIG: a bus configuration of the caller's instead of the test
    # session's (one that starts none of the machine's services, say).
    config=${PARVEL_SESSION_BUS_CONFIG:-$(session_bus_config "$work")}
    dbus-run-session --config-file="$config" -- "$0" --inside "$@" || status=$?
    exit "$status"
fi
shift

export PARVEL_KEYRING_PID_FILE=$XDG_RUNTIME_DIR/keyring.pid
export PARVEL_KEYRING_RESTART="$0 --restart-keyring"
start_keyring
# The daemon outlives the bus session and holds inherited pipes open: stop it by its PID.
trap 'kill "$(cat "$PARVEL_KEYRING_PID_FILE")" 2>/dev/null || true' EXIT
# One whole round trip (a session opened, a search answered) before the command starts: on a
# loaded machine the daemon's first answer has been seen to take longer than a test waits for
# one, while every later answer came at once.
timeout 60 secret-tool search --all parvel-session warm-up >/dev/null ||
    { echo "gnome-keyring-daemon did not answer a search" >&2; exit 1; }

status=0
"$@" || status=$?
exit "$status"
