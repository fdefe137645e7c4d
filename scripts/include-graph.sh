#!/usr/bin/env bash
# Prints which folders of src/ include which, one line a folder ("app -> bridge core ..."), from
# the quoted #include lines of their sources, and ends with status 1 when folders include each
# other in a cycle, naming the files behind each include of the cycle: a folder may build only
# on folders that do not build on it.
# Usage: scripts/include-graph.sh [source-folder]    (src/ of this repository by default)
set -euo pipefail

src=${1:-$(cd "$(dirname "$0")/.." && pwd)/src}
if [ ! -d "$src" ]; then
    echo "include-graph.sh: no folder $src" >&2
    exit 2
fi
cd "$src"

# A node is a top folder of the tree; a subfolder (shell/gtk) is part of its top folder. Only
# quoted includes are ours: <gio/gio.h> is the system's GIO, not src/gio, and a quoted generated
# header ("parvel/build_config.hpp") names no folder of the tree.
mapfile -t folders < <(find . -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | LC_ALL=C sort)
declare -A is_folder=()
for f in "${folders[@]}"; do
    is_folder[$f]=1
done
sources=(--include='*.hpp' --include='*.cpp' --include='*.h')
include='^[[:space:]]*#[[:space:]]*include[[:space:]]*"'

declare -A edge=() # "from to" for each folder that includes another
while IFS=' ' read -r from to; do
    if [ "$from" != "$to" ] && [ -n "${is_folder[$to]:-}" ]; then
        edge["$from $to"]=1
    fi
done < <(grep -rEo "${sources[@]}" "${include}[^\"/]+/" . |
    sed -E 's#^\./([^/]+)/[^:]*:.*"([^"/]+)/$#\1 \2#')

for from in "${folders[@]}"; do
    line="$from ->"
    for to in "${folders[@]}"; do
        if [ -n "${edge["$from $to"]:-}" ]; then
            line+=" $to"
        fi
    done
    echo "$line"
done

# Which folder reaches which through includes (Warshall's closure). A folder that reaches itself
# lies on a cycle, with every folder it reaches that reaches it back.
declare -A reach=()
for e in "${!edge[@]}"; do
    reach[$e]=1
done
for k in "${folders[@]}"; do
    for i in "${folders[@]}"; do
        [ -n "${reach["$i $k"]:-}" ] || continue
        for j in "${folders[@]}"; do
            if [ -n "${reach["$k $j"]:-}" ]; then
                reach["$i $j"]=1
            fi
        done
    done
done

status=0
declare -A reported=()
for i in "${folders[@]}"; do
    if [ -z "${reach["$i $i"]:-}" ] || [ -n "${reported[$i]:-}" ]; then
        continue
    fi
    members=()
    for j in "${folders[@]}"; do
        if [ -n "${reach["$i $j"]:-}" ] && [ -n "${reach["$j $i"]:-}" ]; then
            members+=("$j")
            reported[$j]=1
        fi
    done
    echo "include-graph.sh: a cycle: ${members[*]} include each other" >&2
    for a in "${members[@]}"; do
        for b in "${members[@]}"; do
            if [ -n "${edge["$a $b"]:-}" ]; then
                # The files that make the include, which is where the cycle can be undone.
                files=$(grep -rlE "${sources[@]}" "${include}$b/" "$a" | LC_ALL=C sort | paste -sd ' ')
                echo "  $a -> $b: $files" >&2
            fi
        done
    done
    status=1
done
exit $status
