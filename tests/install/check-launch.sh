#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and starts the installed program under a name of
# its own in a fresh session (session.sh): its window must carry the class the installed desktop
# entry names, whatever the executable file is called (app-launch.sh).
#   check-launch.sh BUILD_DIR release|development
set -euo pipefail
build=$1 kind=$2
here=$(cd "$(dirname "$0")" && pwd)

work=$(mktemp -d /tmp/parvel-launch.XXXXXX)
trap 'rm -rf "$work"' EXIT
DESTDIR=$work/root cmake --install "$build" --prefix /usr >"$work/install.log" ||
    { cat "$work/install.log" >&2; exit 1; }
cp "$work/root/usr/bin/parvel" "$work/parvel-from-elsewhere"
# In sanitizer builds the status at SIGTERM also carries LeakSanitizer's verdict.
export LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
"$here/session.sh" "$here/app-launch.sh" "$work/parvel-from-elsewhere" \
    "$work/root/usr/share/applications/com.parvel.desktop.desktop" "$kind"
