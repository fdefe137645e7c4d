# Sourced by the scripts that start a session bus of their own for tests.
# session_bus_config DIR: writes DIR/session-bus.conf and prints its path: the standard session
# bus, with the services of the session's own home ($XDG_DATA_HOME, $XDG_DATA_DIRS) and every
# service the machine has installed but a notification daemon. A daemon the machine happens to
# carry (dunst, say) would otherwise be started by the bus for the first call to its name, and
# count as present; the tests start the daemon they want themselves.
session_bus_config() {
    local dir=$1 services=$1/bus-services file
    mkdir -p "$services"
    for file in /usr/share/dbus-1/services/*.service /usr/local/share/dbus-1/services/*.service; do
        [[ -e $file ]] || continue
        grep -q '^Name=org\.freedesktop\.Notifications$' "$file" && continue
        ln -sf "$file" "$services/"
    done
    {
        cat <<'HEAD'
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
HEAD
        local data_dir
        printf '  <servicedir>%s/dbus-1/services</servicedir>\n' "${XDG_DATA_HOME:-$HOME/.local/share}"
        local IFS=:
        for data_dir in ${XDG_DATA_DIRS-}; do
            [[ -n $data_dir ]] && printf '  <servicedir>%s/dbus-1/services</servicedir>\n' "$data_dir"
        done
        printf '  <servicedir>%s</servicedir>\n' "$services"
        cat <<'TAIL'
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
  <limit name="max_incoming_bytes">1000000000</limit>
  <limit name="max_incoming_unix_fds">250000000</limit>
  <limit name="max_outgoing_bytes">1000000000</limit>
  <limit name="max_outgoing_unix_fds">250000000</limit>
  <limit name="max_message_size">1000000000</limit>
  <limit name="service_start_timeout">120000</limit>
  <limit name="auth_timeout">240000</limit>
  <limit name="pending_fd_timeout">150000</limit>
  <limit name="max_completed_connections">100000</limit>
  <limit name="max_incomplete_connections">10000</limit>
  <limit name="max_connections_per_user">100000</limit>
  <limit name="max_pending_service_starts">10000</limit>
  <limit name="max_names_per_connection">50000</limit>
  <limit name="max_match_rules_per_connection">50000</limit>
  <limit name="max_replies_per_connection">50000</limit>
</busconfig>
TAIL
    } >"$dir/session-bus.conf"
    printf '%s\n' "$dir/session-bus.conf"
}
