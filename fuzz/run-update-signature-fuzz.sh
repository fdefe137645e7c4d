#!/usr/bin/env bash
# Builds the update key and signature parsers' libFuzzer target with clang 14 (ASan + UBSan) and
# runs it.
# Usage: fuzz/run-update-signature-fuzz.sh [seconds=60] [corpus-dir=build/fuzz/update-signature-corpus]
# The corpus starts from a key pair and signatures (prehashed and legacy) the minisign tool makes.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
seconds=${1:-60}
corpus=${2:-$root/build/fuzz/update-signature-corpus}
out=$root/build/fuzz
binary=$out/update_signature_fuzz

mkdir -p "$out" "$corpus"

clang++-14 -std=c++2b -O1 -g -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -isystem "$here/compat" -I "$root/src" \
    "$here/update_signature_fuzz.cpp" "$root"/src/updates/minisign.cpp \
    "$root"/src/updates/verify.cpp "$root"/src/updates/version_binding.cpp \
    "$root"/src/updates/semver.cpp \
    "$root"/src/core/base64.cpp -lcrypto -o "$binary"

if [ -z "$(ls -A "$corpus")" ] && command -v minisign >/dev/null; then
    seeds=$(mktemp -d)
    trap 'rm -rf "$seeds"' EXIT
    minisign -G -W -p "$seeds/k.pub" -s "$seeds/k.key" >/dev/null
    printf 'MZ installer bytes' >"$seeds/f"
    minisign -S -s "$seeds/k.key" -m "$seeds/f" -x "$seeds/ed.minisig" \
        -t "timestamp:1	file:f	version:v2.0.0" >/dev/null
    minisign -S -l -s "$seeds/k.key" -m "$seeds/f" -x "$seeds/legacy.minisig" >/dev/null
    for f in k.pub ed.minisig legacy.minisig; do
        cp "$seeds/$f" "$corpus/$f"
        base64 -w0 "$seeds/$f" >"$corpus/$f.b64"
    done
fi

"$binary" -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=1 \
    -dict="$here/update-signature.dict" \
    -artifact_prefix="$out/" "$corpus"
