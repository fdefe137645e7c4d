#!/usr/bin/env bash
# Runs a command with a system bus and polkitd of its own: in a mount namespace of its own, a
# fresh folder is mounted on /run/dbus, where a private dbus-daemon listens at the standard
# socket, so that setuid programs (pkexec), which ignore DBUS_SYSTEM_BUS_ADDRESS, reach it too.
# polkitd's local rules are tests/updates/polkit-test.rules alone, mounted the same way on
# /etc/polkit-1/rules.d. Nothing of the machine's bus or polkit is used or touched. The command
# sees PARVEL_SYSTEM_BUS=1. Needs root (the namespace and polkitd); otherwise, and for the test
# listing, the command runs as it is, without the variable.
#   system-bus.sh COMMAND [ARG ...]
set -euo pipefail

if [[ ${1-} != --inside ]]; then
    if [[ $(id -u) != 0 || " $* " == *" --gtest_list_tests "* ]]; then
        unset PARVEL_SYSTEM_BUS
        exec "$@"
    fi
    exec unshare --mount --propagation private "$0" --inside "$@"
fi
shift

work=$(mktemp -d /tmp/parvel-system-bus.XXXXXX)
pids=()
# shellcheck disable=SC2317 # called by the trap
cleanup() {
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
# polkitd drops to its own user, which must reach the socket.
mkdir -m 0755 "$work/run"
chmod 0755 "$work"
[[ -d /run/dbus ]] || mkdir -p /run/dbus
mount --bind "$work/run" /run/dbus
mkdir -m 0755 "$work/rules"
install -m 0644 "$(dirname "$0")/polkit-test.rules" "$work/rules/50-parvel-test.rules"
mount --bind "$work/rules" /etc/polkit-1/rules.d

cat >"$work/bus.conf" <<'EOF'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=/run/dbus/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
EOF
# The daemon complains that it may not raise its file limit in a container; harmless.
dbus-daemon --config-file="$work/bus.conf" --nofork --print-address=3 3>"$work/address" \
    2>"$work/bus.log" &
pids+=($!)
for _ in $(seq 200); do
    [[ -s $work/address ]] && break
    sleep 0.02
done
[[ -s $work/address ]] || { cat "$work/bus.log" >&2; echo "no system bus" >&2; exit 1; }

/usr/lib/polkit-1/polkitd --no-debug 2>"$work/polkitd.log" &
pids+=($!)
owned=
for _ in $(seq 200); do
    if dbus-send --system --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.PolicyKit1 2>/dev/null |
        grep -q 'boolean true'; then
        owned=1
        break
    fi
    sleep 0.05
done
[[ -n $owned ]] || { cat "$work/polkitd.log" >&2; echo "polkitd did not start" >&2; exit 1; }

export PARVEL_SYSTEM_BUS=1
status=0
"$@" || status=$?
exit "$status"
