#!/bin/sh
# no_exports_test.sh OBJDUMP PROGRAM...: each program exports no function. A static library built
# with its functions marked dllexport (nghttp2 without NGHTTP2_STATICLIB) makes every program that
# links it export them.
set -eu
objdump=$1
shift
status=0
for program; do
    [ -f "$program" ] || { echo "no program at $program" >&2; exit 2; }
    headers=$("$objdump" -p "$program")
    if printf '%s\n' "$headers" | grep -q '^There is an export table'; then
        echo "$program exports:" >&2
        # The name table: "[ordinal] name" lines after its heading.
        printf '%s\n' "$headers" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' | head -n 20 >&2
        status=1
    fi
done
exit "$status"
