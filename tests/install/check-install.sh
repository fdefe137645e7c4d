#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR and checks what the desktop finds there: the
# program, the desktop entry (valid, registered for parvel: links, handing the link over as the
# single argument), the icons at their sizes, the AppStream metadata and the package's documents.
#   check-install.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
id=com.parvel.desktop

work=$(mktemp -d /tmp/parvel-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

DESTDIR=$work/root cmake --install "$build" --prefix /usr >"$work/install.log" ||
    { cat "$work/install.log" >&2; exit 1; }
usr=$work/root/usr
sizes=(16 24 32 48 64 128 256 512)

# Exactly these files, nothing more (a test tool or a stray file would end up in the package).
expected=(
    bin/parvel
    "share/applications/$id.desktop"
    "share/dbus-1/services/$id.service"
    share/doc/parvel/changelog.gz
    share/doc/parvel/copyright
    share/man/man1/parvel.1.gz
    "share/metainfo/$id.metainfo.xml"
)
for size in "${sizes[@]}"; do
    expected+=("share/icons/hicolor/${size}x$size/apps/$id.png")
done
if ! diff <(printf '%s\n' "${expected[@]}" | sort) <(cd "$usr" && find . ! -type d | sed 's|^\./||' | sort) >"$work/files.diff"; then
    fail "installed files differ from the expected list (< missing, > unexpected):"
    cat "$work/files.diff" >&2
fi

# The program.
[[ -f $usr/bin/parvel && -x $usr/bin/parvel ]] || fail "bin/parvel is not an executable file"
[[ $(head -c4 "$usr/bin/parvel" | od -An -c | tr -d ' ') == 177ELF ]] || fail "bin/parvel is not an ELF file"

# Asked for help or the version, the program answers and ends at once with status 0: without a
# display, without a session bus, and whatever instance runs on the machine.
in_bare_env() {
    env -i PATH="$PATH" HOME="$work/home" DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" "$@"
}
mkdir -p "$work/home"
if out=$(in_bare_env "$usr/bin/parvel" --version 2>"$work/version.err"); then
    [[ $out == "parvel $version" ]] || fail "parvel --version printed '$out'"
else
    fail "parvel --version ended with status $?: $(cat "$work/version.err")"
fi
[[ -s $work/version.err ]] && fail "parvel --version wrote on standard error: $(cat "$work/version.err")"
if out=$(in_bare_env "$usr/bin/parvel" --hidden --help 2>"$work/help.err"); then
    [[ $out == "usage: parvel "* ]] || fail "parvel --help printed '$out'"
else
    fail "parvel --help ended with status $?: $(cat "$work/help.err")"
fi
[[ -s $work/help.err ]] && fail "parvel --help wrote on standard error: $(cat "$work/help.err")"

# The desktop entry.
desktop=$usr/share/applications/$id.desktop
if ! desktop-file-validate "$desktop" >"$work/validate.log" 2>&1 || [[ -s $work/validate.log ]]; then
    fail "desktop-file-validate finds fault with $id.desktop:"
    cat "$work/validate.log" >&2
fi
for line in "Type=Application" "Name=Parvel" "Exec=parvel %u" "Icon=$id" \
    "MimeType=x-scheme-handler/parvel;" "StartupWMClass=$id"; do
    grep -qxF "$line" "$desktop" || fail "$id.desktop lacks the line $line"
done

# The desktop finds the entry as the handler of parvel: links, and starting it for a link gives
# the program the link as its one argument. A stand-in named like the program records what it
# gets; the search path has only this installation.
update-desktop-database "$usr/share/applications"
mkdir -p "$work/home" "$work/stand-in"
cat >"$work/stand-in/parvel" <<STANDIN
#!/bin/sh
printf '%s\n' "\$#" "\$@" >"$work/arguments.tmp" && mv "$work/arguments.tmp" "$work/arguments"
STANDIN
chmod +x "$work/stand-in/parvel"
in_clean_desktop() {
    env -i PATH="$work/stand-in:$PATH" HOME="$work/home" XDG_DATA_HOME="$work/home/data" \
        XDG_CONFIG_HOME="$work/home/config" XDG_DATA_DIRS="$usr/share" XDG_CONFIG_DIRS="$work/home/etc" \
        "$@"
}
handler=$(in_clean_desktop xdg-mime query default x-scheme-handler/parvel 2>&1) || true
[[ $handler == "$id.desktop" ]] || fail "xdg-mime names '$handler' for x-scheme-handler/parvel, not $id.desktop"
link='parvel://notification?path=%2Fchats%2F42'
in_clean_desktop gio launch "$desktop" "$link" >"$work/launch.log" 2>&1 ||
    { fail "gio launch failed:"; cat "$work/launch.log" >&2; }
for _ in $(seq 50); do [[ -e $work/arguments ]] && break; sleep 0.1; done
if [[ -e $work/arguments ]]; then
    got=$(cat "$work/arguments")
    [[ $got == $'1\n'"$link" ]] || fail "launching the entry for $link gave the arguments: $got"
else
    fail "launching the entry for a link did not start the program"
fi

# The icons, each a PNG of its folder's size (read from the IHDR chunk).
for size in "${sizes[@]}"; do
    png=$usr/share/icons/hicolor/${size}x$size/apps/$id.png
    [[ -f $png ]] || continue # reported with the file list
    magic=$(head -c16 "$png" | od -An -tx1 | tr -d ' \n')
    [[ $magic == 89504e470d0a1a0a0000000d49484452 ]] || { fail "$png is not a PNG"; continue; }
    read -r width height < <(od -An -tu4 --endian=big -j16 -N8 "$png")
    [[ $width == "$size" && $height == "$size" ]] || fail "$png is ${width}x$height, not ${size}x$size"
done

# The AppStream metadata: valid, and about this program and this version.
metainfo=$usr/share/metainfo/$id.metainfo.xml
appstreamcli validate --no-net --no-color "$metainfo" >"$work/appstream.log" 2>&1 ||
    { fail "appstreamcli does not validate $id.metainfo.xml:"; cat "$work/appstream.log" >&2; }
for text in "<id>$id</id>" "<launchable type=\"desktop-id\">$id.desktop</launchable>" \
    "<binary>parvel</binary>"; do
    grep -qF "$text" "$metainfo" || fail "$id.metainfo.xml lacks $text"
done
newest=$(grep -o '<release version="[^"]*"' "$metainfo" | head -n1 | cut -d'"' -f2)
[[ $newest == "$version" ]] || fail "the newest release in the metadata is '$newest', the project is $version"

# The documents a Debian package carries: the changelog's newest entry is this version.
gzip -t "$usr/share/man/man1/parvel.1.gz" || fail "the manual page is not gzip"
entry=$(gzip -dc "$usr/share/doc/parvel/changelog.gz" | head -n1) || fail "the changelog is not gzip"
[[ $entry == "parvel ($version) "* ]] || fail "the changelog's newest entry is '$entry', the project is $version"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$usr/share/doc/parvel/copyright" || fail "the copyright file is not in the machine-readable format"

((failures == 0)) || { echo "$failures checks failed" >&2; exit 1; }
echo "installed files check out"
