#!/usr/bin/env bash
# check_dll_tables.sh OBJDUMP DLL: rcwclient.dll is PE32 for i386 and imports
# only system libraries (and DesAlgo.dll). Its export table is checked by
# tests/exports/check_exports.sh.
set -euo pipefail
objdump=$1 dll=$2
fail() { echo "$*"; exit 1; }

"$objdump" -f "$dll" | grep -q 'file format pei-i386' || fail "not PE32 i386"

allowed='^(kernel32|user32|ws2_32|msvcrt|desalgo)\.dll$'
imports=$("$objdump" -p "$dll" | sed -nE 's/^[[:space:]]*DLL Name: (.*)$/\1/p' | tr 'A-Z' 'a-z' | sort -u)
unexpected=$(echo "$imports" | grep -vE "$allowed" || true)
[ -z "$unexpected" ] || fail "unexpected imports: $unexpected"
echo "dll tables: PE32 i386, imports: $(echo $imports)"
