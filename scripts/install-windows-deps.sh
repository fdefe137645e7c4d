#!/usr/bin/env bash
# Installs the Windows x64 cross toolchain (MinGW-w64, POSIX threads), Wine to run what it builds,
# NSIS, and builds the libraries the Windows build links against from Debian's own source
# packages, as static libraries in one prefix: $PARVEL_WINDOWS_CACHE/prefix (default
# /var/cache/parvel-windows/prefix). cmake/mingw-w64-x86_64.cmake finds them there.
# Run as root. A second run only checks: each library is built again only when its source
# package's version, its build steps or a library it depends on changed. PARVEL_WINDOWS_JOBS is
# the builds' parallel jobs (default: the processors this may use). apt waits for another apt.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
cache=${PARVEL_WINDOWS_CACHE:-/var/cache/parvel-windows}
export PARVEL_WINDOWS_CACHE=$cache
prefix=$cache/prefix
headers=$cache/headers
toolchain=$repo/cmake/mingw-w64-x86_64.cmake
host=x86_64-w64-mingw32
sysroot=/usr/$host
jobs=${PARVEL_WINDOWS_JOBS:-$(nproc)}

# One run at a time per cache: a second run waits for the first, then finds its libraries built
# (two runs at once would unpack and build into the same folders).
mkdir -p "$cache"
exec 9>"$cache/.lock"
if ! flock -n 9; then
    echo "waiting for another run of $(basename "$0") on $cache" >&2
    flock 9
fi

packages=(
    gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
    mingw-w64-x86-64-dev libz-mingw-w64-dev
    wine wine64 nsis
    # the source builds: apt-get source (dpkg-source), autotools, OpenSSL's Perl configure, CMake
    dpkg-dev autoconf automake libtool pkg-config perl make cmake ninja-build xz-utils
    # header-only libraries and GoogleTest's sources, shared with the Linux build
    libboost1.81-dev nlohmann-json3-dev googletest
)

export DEBIAN_FRONTEND=noninteractive
updated=0
apt_update_once() {
    if ((!updated)); then
        apt-get update -qq -o DPkg::Lock::Timeout=600
        updated=1
    fi
}

# Source packages come from the same archives as the binary ones: a deb-src entry for each
# entry of the machine's Debian sources, in a file of its own.
src_list=/etc/apt/sources.list.d/parvel-deb-src.sources
debian_list=/etc/apt/sources.list.d/debian.sources
if [[ ! -e $src_list && -e $debian_list ]]; then
    derived=$(awk '
        function flush() {
            if (is_deb && !has_src && enabled && uris != "") {
                printf "%sTypes: deb-src\n%s", (n++ ? "\n" : ""), uris suites comps signed
            }
            is_deb = 0; has_src = 0; enabled = 1; uris = suites = comps = signed = ""; field = ""
        }
        BEGIN { enabled = 1 }
        /^#/ { next }
        /^[ \t]*$/ { flush(); next }
        /^[ \t]/ {
            if (field == "uris") uris = uris $0 "\n"
            else if (field == "suites") suites = suites $0 "\n"
            else if (field == "comps") comps = comps $0 "\n"
            else if (field == "signed") signed = signed $0 "\n"
            next
        }
        {
            name = tolower($1); field = ""
            if (name == "types:") {
                for (i = 2; i <= NF; i++) { if ($i == "deb") is_deb = 1; if ($i == "deb-src") has_src = 1 }
            } else if (name == "enabled:") { if (tolower($2) == "no") enabled = 0 }
            else if (name == "uris:") { uris = $0 "\n"; field = "uris" }
            else if (name == "suites:") { suites = $0 "\n"; field = "suites" }
            else if (name == "components:") { comps = $0 "\n"; field = "comps" }
            else if (name == "signed-by:") { signed = $0 "\n"; field = "signed" }
        }
        END { flush() }
    ' "$debian_list")
    if [[ -n $derived ]]; then
        printf '# Source packages for the Windows libraries (scripts/install-windows-deps.sh).\n%s\n' \
            "$derived" >"$src_list"
    fi
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    apt_update_once
    apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}" >/dev/null
fi

mkdir -p "$prefix/lib/cmake" "$headers" "$cache/stamps" "$cache/logs" "$cache/src" "$cache/build"

export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib NM=$host-nm
export RC=$host-windres WINDRES=$host-windres STRIP=$host-strip
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig:$sysroot/lib/pkgconfig PKG_CONFIG_PATH='' PKG_CONFIG_SYSROOT_DIR=''
autotools_common=(--host="$host" --prefix="$prefix" --libdir="$prefix/lib" --enable-static --disable-shared
    --disable-dependency-tracking)

# The package lists know the source packages only after an update that saw the deb-src entries.
apt-get source --print-uris -qq curl >/dev/null 2>&1 || apt_update_once

# The version apt-get source would fetch now, from the package lists.
source_version() {
    local pkg=$1 dsc
    dsc=$(apt-get source --print-uris -qq "$pkg" | awk '$2 ~ /\.dsc$/ { print $2; exit }')
    [[ -n $dsc ]] || { echo "no source package for $pkg" >&2; return 1; }
    dsc=${dsc%.dsc}
    echo "${dsc#*_}"
}

# Unpacks the source package (Debian's patches applied) into a fresh folder; sets $src.
fetch_source() {
    local pkg=$1 version=$2
    rm -rf "${cache:?}/src/$pkg" "${cache:?}/build/$pkg"
    mkdir -p "$cache/src/$pkg" "$cache/build/$pkg"
    (cd "$cache/src/$pkg" && apt-get source -qq -o APT::Sandbox::User=root "$pkg=$version" >/dev/null)
    src=$(find "$cache/src/$pkg" -mindepth 1 -maxdepth 1 -type d -print -quit)
    [[ -n $src ]] || { echo "apt-get source $pkg unpacked nothing" >&2; return 1; }
}

# The folders OpenSSL reads its configuration, engines and providers from are compiled in, and
# would otherwise be the prefix's: a path like /var/cache/... is C:\var\cache\... on Windows,
# where any user may create it. They are OpenSSL's usual Windows folders instead, which only
# administrators can write to. (Configure takes no Windows path for them, so make is given them.)
openssl_dirs=(
    "OPENSSLDIR=C:/Program Files/Common Files/SSL"
    "ENGINESDIR=C:/Program Files/OpenSSL/lib/engines-3"
    "MODULESDIR=C:/Program Files/OpenSSL/lib/ossl-modules"
)
build_openssl() {
    cd "$cache/build/openssl"
    perl "$src/Configure" mingw64 no-shared no-tests --prefix="$prefix" --libdir=lib \
        CC="$CC" AR="$AR" RANLIB="$RANLIB" RC="$RC"
    make -j"$jobs" "${openssl_dirs[@]}"
    # install_sw: the libraries and headers, not the manuals or the configuration folder. (The
    # empty engine and provider folders it makes land in the build folder, as relative paths.)
    make install_sw "${openssl_dirs[@]}"
}

build_libunistring() {
    cd "$cache/build/libunistring"
    "$src/configure" "${autotools_common[@]}" --enable-threads=windows
    make -j"$jobs"
    make install
}

build_libidn2() {
    cd "$cache/build/libidn2"
    "$src/configure" "${autotools_common[@]}" --with-libunistring-prefix="$prefix" \
        --enable-threads=windows --disable-doc --disable-nls --disable-valgrind-tests
    make -j"$jobs"
    make install
}

# Debian's nghttp2 source is the upstream repository's tree, without a generated configure.
# NGHTTP2_STATICLIB: without it its header marks every function __declspec(dllexport) while the
# library itself is built, and each program linking the static library would export them all.
# Its clock: when configure finds both clock_gettime (winpthread has one) and GetTickCount64, this
# version leaves the fallback the clock_gettime path calls undefined, so it is told to use only
# GetTickCount64, Windows' own monotonic clock.
build_nghttp2() {
    (cd "$src" && autoreconf -fi)
    cd "$cache/build/nghttp2"
    "$src/configure" "${autotools_common[@]}" --enable-lib-only ac_cv_func_clock_gettime=no \
        CPPFLAGS=-DNGHTTP2_STATICLIB
    make -j"$jobs"
    make install
}

# CMake's build of curl, since it installs a package configuration whose CURL::libcurl carries
# CURL_STATICLIB and the static dependencies (OpenSSL, nghttp2, zlib, the Windows system
# libraries); the autotools build leaves consumers to find those on their own.
build_curl() {
    cmake -S "$src" -B "$cache/build/curl" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_C_FLAGS=-DNGHTTP2_STATICLIB \
        -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
        -DCURL_USE_OPENSSL=ON -DCURL_USE_SCHANNEL=OFF -DCURL_WINDOWS_SSPI=OFF \
        -DUSE_NGHTTP2=ON -DCURL_ZLIB=ON -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF \
        -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF \
        -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DUSE_LIBRTMP=OFF \
        -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_USE_GSSAPI=OFF \
        -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
    cmake --build "$cache/build/curl" -j"$jobs"
    cmake --install "$cache/build/curl"
}

build_googletest() {
    cmake -S "$src" -B "$cache/build/googletest" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON -DBUILD_SHARED_LIBS=OFF
    cmake --build "$cache/build/googletest" -j"$jobs"
    cmake --install "$cache/build/googletest"
}

# Boost and nlohmann/json are header-only: the Windows build takes Debian's headers from a folder
# that holds only them, so /usr/include itself never is on its include path.
build_headers() {
    ln -sfn /usr/include/boost "$headers/boost"
    ln -sfn /usr/include/nlohmann "$headers/nlohmann"
    local dir=$prefix/lib/cmake/nlohmann_json f
    rm -rf "$dir"
    mkdir -p "$dir"
    for f in /usr/share/cmake/nlohmann_json/*.cmake; do
        sed "s|\${_IMPORT_PREFIX}/include|$headers|g" "$f" >"$dir/$(basename "$f")"
    done
}

# The stamp of a library: what it was built from. Its build is redone when this changes. A
# dependency is another library's name, or dpkg:PACKAGE for an installed Debian package.
stamp_text() {
    local name=$1 version=$2 dep
    shift 2
    echo "$name $version"
    { declare -f "build_$name"; declare -p autotools_common openssl_dirs; "$CXX" --version; } | sha256sum | cut -d' ' -f1
    case $name in curl | googletest) sha256sum <"$toolchain" | cut -d' ' -f1 ;; esac
    for dep; do
        if [[ $dep == dpkg:* ]]; then
            dpkg-query -W -f='${Package} ${Version}\n' "${dep#dpkg:}"
        else
            cat "$cache/stamps/$dep"
        fi
    done
}

# library NAME SOURCE [DEPENDENCY...]: SOURCE is a Debian source package, or dpkg:PACKAGE:DIR for
# the sources an installed Debian package ships in DIR.
library() {
    local name=$1 origin=$2 version want log pkg
    shift 2
    if [[ $origin == dpkg:* ]]; then
        IFS=: read -r _ pkg src <<<"$origin"
        version=$(dpkg-query -W -f='${Version}' "$pkg")
    else
        version=$(source_version "$origin")
    fi
    want=$(stamp_text "$name" "$version" "$@")
    if [[ -f $cache/stamps/$name && $(cat "$cache/stamps/$name") == "$want" ]]; then
        echo "$name $version: already there"
        return
    fi
    rm -f "$cache/stamps/$name"
    if [[ $origin == dpkg:* ]]; then
        rm -rf "${cache:?}/build/$name"
        mkdir -p "$cache/build/$name"
    else
        fetch_source "$origin" "$version"
    fi
    log=$cache/logs/$name.log
    # Outside a condition, so that the build stops at its first failing step.
    set +e
    (set -ex && "build_$name") >"$log" 2>&1
    local rc=$?
    set -e
    if ((rc)); then
        tail -n 40 "$log" >&2
        echo "$name $version: build failed, see $log" >&2
        exit 1
    fi
    echo "$want" >"$cache/stamps/$name"
    # Only the prefix, the stamps and the logs are kept.
    rm -rf "${cache:?}/build/$name"
    [[ $origin == dpkg:* ]] || rm -rf "${cache:?}/src/$origin"
    echo "$name $version: built"
}

library headers dpkg:nlohmann-json3-dev:/usr/share/cmake/nlohmann_json dpkg:libboost1.81-dev
library openssl openssl
library libunistring libunistring
library libidn2 libidn2 libunistring
library nghttp2 nghttp2
library curl curl openssl nghttp2 dpkg:libz-mingw-w64-dev
library googletest dpkg:googletest:/usr/src/googletest
