#!/usr/bin/env bash
# check_dll_tables.sh OBJDUMP DLL HEADER: rcwclient.dll is PE32 for i386, its
# export table holds exactly the header's export names, undecorated, and it
# imports only system libraries (and DesAlgo.dll).
set -euo pipefail
objdump=$1 dll=$2 header=$3
tables=$("$objdump" -p "$dll")
fail() { echo "$*"; exit 1; }

"$objdump" -f "$dll" | grep -q 'file format pei-i386' || fail "not PE32 i386"

declared=$(grep -oE 'X\(RCW_(STDCALL|CDECL), [A-Za-z0-9_]+' "$header" | awk '{print $2}' | sort)
[ "$(echo "$declared" | wc -l)" -eq 44 ] || fail "the header does not list 44 exports"
exported=$(echo "$tables" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
           sed -nE 's/^[[:space:]]*\[ *[0-9]+\] (.*)$/\1/p' | sort)
if [ "$declared" != "$exported" ]; then
    echo "export table differs from the header (< header, > dll):"
    diff <(echo "$declared") <(echo "$exported") || true
    exit 1
fi

allowed='^(kernel32|user32|ws2_32|msvcrt|desalgo)\.dll$'
imports=$(echo "$tables" | sed -nE 's/^[[:space:]]*DLL Name: (.*)$/\1/p' | tr 'A-Z' 'a-z' | sort -u)
unexpected=$(echo "$imports" | grep -vE "$allowed" || true)
[ -z "$unexpected" ] || fail "unexpected imports: $unexpected"
echo "dll tables: 44 exports, imports: $(echo $imports)"
