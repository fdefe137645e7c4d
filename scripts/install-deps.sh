#!/usr/bin/env bash
# Installs everything the project needs on a fresh Debian 12 machine (run as root).
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config git ca-certificates
    clang-14 libclang-rt-14-dev clang-format clang-tidy-14
    libboost1.81-dev nlohmann-json3-dev libidn2-dev libssl-dev libcurl4-openssl-dev
    libglib2.0-dev zlib1g-dev
    libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev
    xvfb xauth x11-apps x11-utils xdotool webkit2gtk-driver dbus-daemon libglib2.0-bin
    fonts-dejavu-core
    # a Wayland compositor for the window's Wayland tests, with the desktop's settings schema
    # that gives GTK's title-bar buttons there; setxkbmap for keyboard layouts
    weston gsettings-desktop-schemas x11-xkb-utils
    libgtest-dev libgmock-dev libbenchmark-dev
    python3 openssl curl
    # makes the keys and signatures of the update-signature tests
    minisign
    # real HTTP servers the HTTP bridge's tests start on loopback
    nginx nghttp2-server
    # the notification and secret services the tests start in their own session bus
    python3-dbusmock gnome-keyring libsecret-tools
    # the updater installs through pkexec; its tests ask a polkitd on a system bus of their own
    polkitd pkexec
    # a notification daemon that answers a click only to the connection that showed it
    dunst
    # a window manager for the end-to-end case that needs one (full screen)
    openbox
    # the Debian package (dpkg-shlibdeps) and the installation's checks
    dpkg-dev lintian appstream desktop-file-utils xdg-utils
)
# Node.js with npm runs the test peers; machines that already carry one (with its own npm) keep it,
# since Debian's npm package conflicts with other Node.js builds.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
"$(dirname "$0")/install-test-peers.sh"
