# shellcheck shell=bash
# Sourced by the harnesses that need a Wayland compositor of their own.
#   start_weston WORK_DIR [x11]
#                           starts weston on a socket of its own in XDG_RUNTIME_DIR and sets
#                           WAYLAND_DISPLAY and weston_pid; fails with the compositor's log when
#                           it does not come up. By default on its headless backend, which has no
#                           seat (no pointer, no keyboard); with "x11", in a window of the X
#                           server on DISPLAY, whose pointer and keyboard (xdotool) are its seat.
#   report_weston           says on standard error whether it still runs, with its log.
#
# The desktop shell gives toplevels the usual behaviour (focus, minimize); pixman paints, so
# that weston-screenshooter has a picture to take, which --debug allows. The compositor never
# idles and blanks the output (--idle-time=0). No configuration file of the machine is read.
start_weston() {
    local work=$1 backend=headless-backend.so width=1400 height=1000 socket
    if [[ ${2-} == x11 ]]; then
        # Smaller than the X screen: weston follows the pointer from when it enters its window.
        backend=x11-backend.so width=1360 height=960
    fi
    socket=parvel-wayland-$$-$RANDOM
    weston_log=$work/weston.log
    weston --backend="$backend" --use-pixman --debug --no-config --idle-time=0 \
        --width="$width" --height="$height" --socket="$socket" >"$weston_log" 2>&1 &
    weston_pid=$!
    # The socket appears once the compositor listens.
    for _ in $(seq 100); do
        [[ -S $XDG_RUNTIME_DIR/$socket ]] && break
        kill -0 "$weston_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [[ ! -S $XDG_RUNTIME_DIR/$socket ]]; then
        echo "weston did not start:" >&2
        cat "$weston_log" >&2
        return 1
    fi
    export WAYLAND_DISPLAY=$socket
}

report_weston() {
    if kill -0 "$weston_pid" 2>/dev/null; then
        echo "weston on $WAYLAND_DISPLAY still runs" >&2
    else
        echo "weston on $WAYLAND_DISPLAY has ended" >&2
    fi
    echo "its log:" >&2
    tail -n 40 "$weston_log" >&2
}
