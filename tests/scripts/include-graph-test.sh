#!/usr/bin/env bash
# scripts/include-graph.sh on small trees: the graph it prints, and the cycles it fails on.
# Usage: include-graph-test.sh SCRIPT
set -euo pipefail

script=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# tree NAME FILE=INCLUDE... : a source tree under $work/NAME, each FILE holding the one line
# INCLUDE (a FILE may be named more than once: its lines are added).
tree() {
    local root=$work/$1
    shift
    mkdir -p "$root"
    local pair file
    for pair in "$@"; do
        file=$root/${pair%%=*}
        mkdir -p "$(dirname "$file")"
        printf '%s\n' "${pair#*=}" >>"$file"
    done
}

# check NAME STATUS WANT_OUT WANT_ERR: the script's status, its whole output, and the lines its
# error output must hold, in order (empty: none at all).
check() {
    local name=$1 want_status=$2 want_out=$3 want_err=$4
    local out err status=0
    out=$("$script" "$work/$name" 2>"$work/$name.err") || status=$?
    err=$(cat "$work/$name.err")
    if [ "$status" != "$want_status" ]; then
        echo "$name: status $status, want $want_status" >&2
        failures=$((failures + 1))
    fi
    if [ "$out" != "$want_out" ]; then
        printf '%s: output\n%s\nwant\n%s\n' "$name" "$out" "$want_out" >&2
        failures=$((failures + 1))
    fi
    if [ "$err" != "$want_err" ]; then
        printf '%s: error output\n%s\nwant\n%s\n' "$name" "$err" "$want_err" >&2
        failures=$((failures + 1))
    fi
}

# Layers: includes of the folder itself, of generated or system headers and of names that are
# no folder make no edge; a subfolder's includes are its top folder's.
tree layered \
    'app/run.cpp=#include "core/json.hpp"' \
    'app/run.cpp=#include "shell/shell.hpp"' \
    'app/run.cpp=#include "app/run.hpp"' \
    'shell/gtk/window.cpp=#include "core/json.hpp"' \
    'shell/gtk/window.cpp=#include <gio/gio.h>' \
    'shell/shell.hpp=#include "parvel/build_config.hpp"' \
    'shell/shell.hpp=  #  include "core/json.hpp"' \
    'core/json.hpp=#include <string>' \
    'gio/bus.hpp=#include "gio/bus.hpp"' \
    'gio/notes.txt=#include "app/run.hpp"'
check layered 0 "app -> core shell
core ->
gio ->
shell -> core" ""

# A cycle through three folders, beside a folder outside it that includes one of them.
tree ring \
    'a/one.hpp=#include "b/two.hpp"' \
    'b/two.hpp=#include "c/three.hpp"' \
    'c/three.cpp=#include "a/one.hpp"' \
    'c/sub/four.hpp=#include "a/one.hpp"' \
    'd/user.cpp=#include "a/one.hpp"'
check ring 1 "a -> b
b -> c
c -> a
d -> a" "include-graph.sh: a cycle: a b c include each other
  a -> b: a/one.hpp
  b -> c: b/two.hpp
  c -> a: c/sub/four.hpp c/three.cpp"

# Two cycles apart from each other are each named.
tree pairs \
    'a/x.hpp=#include "b/y.hpp"' \
    'b/y.hpp=#include "a/x.hpp"' \
    'c/x.hpp=#include "d/y.hpp"' \
    'd/y.hpp=#include "c/x.hpp"' \
    'd/y.hpp=#include "b/y.hpp"'
check pairs 1 "a -> b
b -> a
c -> d
d -> b c" "include-graph.sh: a cycle: a b include each other
  a -> b: a/x.hpp
  b -> a: b/y.hpp
include-graph.sh: a cycle: c d include each other
  c -> d: c/x.hpp
  d -> c: d/y.hpp"

if "$script" "$work/missing" >/dev/null 2>&1; then
    echo "missing: a folder that is not there passed" >&2
    failures=$((failures + 1))
fi

if ((failures > 0)); then
    exit 1
fi
echo "include-graph.sh: all cases pass"
