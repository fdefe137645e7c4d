#!/usr/bin/env bash
# Checks the Debian package on this machine (as root): lintian passes it, apt installs it, the
# desktop then names it the handler of parvel: links and the installed program starts, hands
# over and ends; last the package, and what its installation brought along, is purged again
# and the machine has the packages it had.
#   check-package.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
id=com.parvel.desktop

fail() {
    echo "check-package: $*" >&2
    exit 1
}
((EUID == 0)) || fail "needs root (apt-get install)"
# A user's own installation is left alone.
if dpkg-query -W -f='${db:Status-Status}' parvel 2>/dev/null | grep -qx installed; then
    echo "check-package: skipped, parvel is installed on this machine"
    exit 0
fi

depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libwebkit2gtk-4.1-0* && $depends == *libc6* ]] ||
    fail "Depends is not computed from the program's libraries: '$depends'"

work=$(mktemp -d /tmp/parvel-package.XXXXXX)
trap 'rm -rf "$work"' EXIT

echo "== lintian"
status=0
lintian --fail-on error --display-info --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1 || status=$?
grep -vx 'running with root privileges is not recommended!' "$work/lintian.log" || true
((status == 0)) || fail "lintian finds errors"

apt_options=(-y -qq -o DPkg::Lock::Timeout=300)
dpkg-query -W -f='${Package} ${Version} ${db:Status-Status}\n' | sort >"$work/before"
remove() {
    local status=$?
    # The package and whatever its installation brought along (what it recommends), purged.
    local added
    added=$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' | awk '$2 == "installed" {print $1}' |
        sort | comm -13 <(awk '$3 == "installed" {print $1}' "$work/before" | sort) -)
    if [[ -n $added ]]; then
        # shellcheck disable=SC2086 # one word a package
        DEBIAN_FRONTEND=noninteractive apt-get purge "${apt_options[@]}" $added >/dev/null
    fi
    dpkg-query -W -f='${Package} ${Version} ${db:Status-Status}\n' | sort >"$work/after"
    if ! diff "$work/before" "$work/after" >&2; then
        echo "check-package: the packages differ from before the check (< gone, > added)" >&2
        status=1
    fi
    rm -rf "$work"
    exit "$status"
}
trap remove EXIT

echo "== apt-get install"
DEBIAN_FRONTEND=noninteractive apt-get install "${apt_options[@]}" "$deb" >"$work/apt.log" 2>&1 ||
    { cat "$work/apt.log" >&2; fail "apt-get install failed"; }
[[ -x /usr/bin/parvel ]] || fail "/usr/bin/parvel is not installed"

# A fresh home, with the system's applications only.
handler=$(env -i PATH="$PATH" HOME="$work/home" XDG_DATA_HOME="$work/home/data" \
    XDG_CONFIG_HOME="$work/home/config" xdg-mime query default x-scheme-handler/parvel)
[[ $handler == "$id.desktop" ]] || fail "xdg-mime names '$handler' for parvel: links, not $id.desktop"

echo "== the installed program"
"$here/session.sh" "$here/app-launch.sh" /usr/bin/parvel "/usr/share/applications/$id.desktop" release
echo "== removing the package"
