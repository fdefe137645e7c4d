#!/usr/bin/env bash
# Runs clang-tidy 14 with the repository's .clang-tidy over the project's own sources.
# Usage: scripts/tidy.sh [folder ...]     e.g. scripts/tidy.sh src/url tools/parvel-url
# Without folders it checks every .cpp file under src/ and tools/ that the Linux build compiles,
# and reports findings in the headers under src/. Given folders limit both the files and the
# headers reported to those folders. Ends with status 1 on any finding or on a file that does not
# compile under clang; the findings, without repeats, are summed up per folder and check.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${PARVEL_TIDY_BUILD:-$root/build/tidy} # a build folder of its own for parallel runs
tidy=${CLANG_TIDY:-clang-tidy-14}

if ! command -v "$tidy" >/dev/null 2>&1; then
    echo "tidy.sh: $tidy not found (scripts/install-deps.sh installs it)" >&2
    exit 2
fi

folders=("$@")
if ((${#folders[@]} == 0)); then
    folders=(src tools)
    header_folders=(src)
else
    for f in "${folders[@]}"; do
        if [ ! -d "$root/$f" ]; then
            echo "tidy.sh: no folder $f in $root" >&2
            exit 2
        fi
    done
    header_folders=("${folders[@]}")
fi

# The log goes beside the build folder: make both, as a fresh clone has no build/ yet.
mkdir -p "$build"

# Only the compilation database is needed: every generated header the sources include is written
# at configure time. The tests are not checked, so they are not configured.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
    -DPARVEL_TEST_HOOKS=ON -DPARVEL_BUILD_TESTS=OFF -DPARVEL_WERROR=OFF >"$build.configure.log" 2>&1 ||
    {
        cat "$build.configure.log" >&2
        exit 2
    }

# The files of the given folders that the build compiles, and the header filter for them.
mapfile -t files < <(python3 - "$build/compile_commands.json" "$root" "${folders[@]}" <<'PY'
import json, os, sys
db, root, folders = sys.argv[1], sys.argv[2], sys.argv[3:]
prefixes = tuple(os.path.join(root, f.strip("/")) + os.sep for f in folders)
seen = set()
for entry in json.load(open(db, encoding="utf-8")):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if path.startswith(prefixes) and path.endswith(".cpp") and path not in seen:
        seen.add(path)
        print(path)
PY
)
header_filter=$(python3 - "$root" "${header_folders[@]}" <<'PY'
import re, sys
root, folders = sys.argv[1], sys.argv[2:]
print("^" + re.escape(root) + "/(" + "|".join(re.escape(f.strip("/")) for f in folders) + ")/")
PY
)

if ((${#files[@]} == 0)); then
    echo "tidy.sh: no compiled .cpp files under ${folders[*]}" >&2
    exit 2
fi

out=$build/results
rm -rf "$out"
mkdir -p "$out"

# clang 14 and the GCC 12 build flags:
# - libstdc++ 12's <expected> needs P0848 (clang 16), so fuzz/compat supplies a stand-in.
# - clang 14 knows C++23 only as c++2b; the last -std wins.
# - clang-tidy 14's readability-braces-around-statements crashes on an `if consteval`, which
#   has no condition (LLVM issue 57568); libstdc++ 12 uses one in
#   std::is_constant_evaluated when __cpp_if_consteval is set, so it is unset here and
#   libstdc++ falls back to the builtin.
# - GCC-only warning options (-Wno-restrict, ...) are unknown to clang; compiler warnings are
#   the GCC build's business (-Werror there), so here they do not fail the run.
extra=(
    "--extra-arg=-isystem$root/fuzz/compat"
    "--extra-arg=-std=c++2b"
    "--extra-arg=-U__cpp_if_consteval"
    "--extra-arg=-Wno-unknown-warning-option"
    "--extra-arg=-Wno-error"
)

export tidy build out
export extra_args="${extra[*]}"
export header_filter
status=0
# shellcheck disable=SC2016 # the command is expanded by the inner bash
printf '%s\0' "${files[@]}" | xargs -0 -n1 -P"$(nproc)" bash -c '
    log=$out/$(printf "%s" "$1" | tr / _).log
    # shellcheck disable=SC2086
    if ! "$tidy" -p "$build" --quiet --header-filter="$header_filter" $extra_args "$1" \
        >"$log" 2>&1; then
        printf "%s\n" "$1" >"$log.failed"
    fi
' _ || status=$?

summary=0
python3 - "$out" "$root" <<'PY' || summary=$?
import collections, glob, os, re, sys
out, root = sys.argv[1], sys.argv[2]
finding = re.compile(r"^(/[^:]+):(\d+):(\d+): (?:warning|error): (.*) \[([\w.,-]+)\]$")
seen = set()
per_folder = collections.Counter()
lines = []
silent_failures = []
for log in sorted(glob.glob(os.path.join(out, "*.log"))):
    found = False
    for line in open(log, encoding="utf-8", errors="replace"):
        m = finding.match(line.rstrip("\n"))
        if not m:
            continue
        found = True
        path, row, col, text, check = m.groups()
        check = check.removesuffix(",-warnings-as-errors")
        if (path, row, col, check) in seen:
            continue
        seen.add((path, row, col, check))
        rel = os.path.relpath(path, root)
        parts = rel.split(os.sep)
        folder = os.sep.join(parts[:2]) if len(parts) > 2 else parts[0]
        per_folder[folder, check] += 1
        lines.append(f"{rel}:{row}:{col}: {text} [{check}]")
    if not found and os.path.exists(log + ".failed"):
        silent_failures.append(log)
for line in lines:
    print(line)
print(f"\n{len(lines)} findings")
for (folder, check), n in sorted(per_folder.items()):
    print(f"  {folder:24} {check:44} {n}")
for log in silent_failures:
    print(f"clang-tidy failed without a finding; its output: {os.path.relpath(log, root)}")
sys.exit(1 if lines or silent_failures else 0)
PY
if ((status != 0 || summary != 0)); then
    exit 1
fi
