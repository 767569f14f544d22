#!/usr/bin/env bash
# check_windows_exports.sh OBJDUMP HEADER READER SERVICE VARIANT_READER VARIANT_SERVICE:
# the spy DLLs export every entry point of the lists in HEADER
# (src/backends/entry_points.h) under its plain name and nothing else; the
# variant's card service leaves the optional ones out.
set -euo pipefail
objdump=$1 header=$2
exports() { "$objdump" -p "$1" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | tail -n +2 | grep -oE '\] [A-Za-z_0-9@]+' | cut -c3- | sort; }
list() {  # list NAME [REQUIRED]: the entry points of one list
    sed -n "/#define $1(X)/,/^\$/p" "$header" | grep -oE "X\\([A-Za-z_0-9]+, *(${2:-REQUIRED|OPTIONAL})" |
        sed -E 's/X\(([A-Za-z_0-9]+),.*/\1/' | sort
}
status=0
check() {  # check DLL EXPECTED
    if [ "$(exports "$1")" != "$2" ]; then
        echo "$(basename "$(dirname "$1")")/$(basename "$1") exports differ:"
        diff <(echo "$2") <(exports "$1") || true
        status=1
    fi
}
reader=$(list RCW_READER_DRIVER_ENTRY_POINTS)
check "$3" "$reader"
check "$4" "$(list RCW_CARD_SERVICE_ENTRY_POINTS)"
check "$5" "$reader"
check "$6" "$(list RCW_CARD_SERVICE_ENTRY_POINTS REQUIRED)"
[ $status -eq 0 ] && echo "spy exports: $(echo "$reader" | wc -l) reader entry points; the variant service without $(
    comm -23 <(list RCW_CARD_SERVICE_ENTRY_POINTS) <(list RCW_CARD_SERVICE_ENTRY_POINTS REQUIRED) | tr '\n' ' ')"
exit $status
