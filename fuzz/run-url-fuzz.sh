#!/usr/bin/env bash
# Builds the URL parser's libFuzzer target with clang 14 (ASan + UBSan) and runs it.
# Usage: fuzz/run-url-fuzz.sh [seconds=60] [corpus-dir=build/fuzz/url-corpus]
# The corpus starts from the inputs and bases of the web-platform-tests URL data.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
seconds=${1:-60}
corpus=${2:-$root/build/fuzz/url-corpus}
data=$root/tests/url/data/wpt-url
out=$root/build/fuzz
binary=$out/url_fuzz

mkdir -p "$out" "$corpus"

# shellcheck disable=SC2046
clang++-14 -std=c++2b -O1 -g -fno-omit-frame-pointer \
    -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -isystem "$here/compat" -I "$root/src" $(pkg-config --cflags libidn2) \
    "$here/url_fuzz.cpp" "$root"/src/url/*.cpp \
    $(pkg-config --libs libidn2) -o "$binary"

if [ -z "$(ls -A "$corpus")" ] && [ -f "$data/urltestdata.json" ]; then
    python3 - "$data" "$corpus" <<'PY'
import hashlib, json, os, sys
data, corpus = sys.argv[1], sys.argv[2]
seeds = set()
for case in json.load(open(os.path.join(data, "urltestdata.json"), encoding="utf-8")):
    if isinstance(case, dict):
        seeds.add(case["input"])
        if case.get("base"):
            seeds.add(case["base"])
for case in json.load(open(os.path.join(data, "toascii.json"), encoding="utf-8")):
    if isinstance(case, dict):
        seeds.add("https://" + case["input"] + "/x")
for seed in seeds:
    raw = seed.encode("utf-8", "surrogatepass")
    with open(os.path.join(corpus, hashlib.sha1(raw).hexdigest()), "wb") as f:
        f.write(raw)
PY
fi

"$binary" -max_total_time="$seconds" -max_len=4096 -timeout=10 -print_final_stats=1 \
    -dict="$here/url.dict" \
    -artifact_prefix="$out/" "$corpus"
