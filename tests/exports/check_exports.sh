#!/usr/bin/env bash
# check_exports.sh elf|pe TOOL LIBRARY NAMES: the library's file exports
# exactly the functions listed in NAMES (one a line, read from the header at
# configure time) under their plain names, and nothing else. TOOL is the
# target's nm (ELF) or objdump (PE).
set -euo pipefail
format=$1 tool=$2 library=$3 names=$4

case "$format" in
elf) exported=$("$tool" -D --defined-only "$library" | awk 'NF == 3 {print $3}' | sort) ;;
pe)  exported=$("$tool" -p "$library" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
                sed -nE 's/^[[:space:]]*\[ *[0-9]+\] (.*)$/\1/p' | sort) ;;
*)   echo "usage: $0 elf|pe TOOL LIBRARY NAMES" >&2; exit 2 ;;
esac
declared=$(sort "$names")
[ -n "$declared" ] || { echo "no names in $names"; exit 1; }
if [ "$declared" != "$exported" ]; then
    echo "$(basename "$library") exports differ from the header (< header, > library):"
    diff <(echo "$declared") <(echo "$exported") || true
    exit 1
fi
echo "$(basename "$library"): exactly the $(echo "$declared" | wc -l) exports of the header"
