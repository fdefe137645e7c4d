#!/usr/bin/env bash
# Builds the updates libFuzzer target (release descriptions, versions, endpoint placeholders,
# installer kinds and zip archives)
# with clang 14 (ASan + UBSan) and runs it.
# Usage: fuzz/run-updates-fuzz.sh [seconds=60] [corpus-dir=build/fuzz/updates-corpus]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
seconds=${1:-60}
corpus=${2:-$root/build/fuzz/updates-corpus}
out=$root/build/fuzz
binary=$out/updates_fuzz

mkdir -p "$out" "$corpus"

clang++-14 -std=c++2b -O1 -g -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -isystem "$here/compat" -I "$root/src" \
    "$here/updates_fuzz.cpp" "$root/src/core/json.cpp" \
    "$root"/src/updates/{semver,endpoint,rfc3339,release,installer_kind,zip}.cpp \
    -lz -o "$binary"

if [ -z "$(ls -A "$corpus")" ]; then
    seed() { printf '%s' "$2" > "$corpus/$1"; }
    seed direct '{"version":"v2.0.0","notes":"n","pub_date":"2026-12-01T10:00:00Z","url":"https://d/f.deb","signature":"c2ln"}'
    seed platforms '{"name":"2.0.0-rc.1+b7","platforms":{"linux-x86_64-deb":{"url":"u","signature":"s"},"linux-x86_64":{"url":"u2","signature":"s2"}}}'
    seed versions $'1.0.0-alpha.1+build.01\n1.0.0-alpha.beta'
    printf 'PK\003\004' > "$corpus/zip-start"
    seed endpoint 'https://u.test/{{target}}/%7B%7Barch%7D%7D/{{current_version}}?b=%7b%7bbundle_type%7d%7d'
fi

"$binary" -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=1 \
    -dict="$here/updates.dict" \
    -artifact_prefix="$out/" "$corpus"
