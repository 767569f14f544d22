#!/usr/bin/env bash
# check_dll64.sh OBJDUMP DLL EXPORTS.TXT: the 64-bit rcwclient.dll exports
# exactly the header's 44 names, undecorated, and takes no thread-local
# storage slot (it is loaded and unloaded by hosts like the 32-bit one).
set -euo pipefail
objdump=$1 dll=$2 names=$3
table=$("$objdump" -p "$dll")
exported=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$table" | sed -nE 's/^\s*\[\s*[0-9]+\] (.*)$/\1/p' | sort)
wanted=$(sort "$names")
if [ "$exported" != "$wanted" ]; then
    echo "export table differs from the header's list:"
    diff <(echo "$wanted") <(echo "$exported") || true
    exit 1
fi
found=$(grep -oE '\b(Tls|Fls)Alloc\b' <<<"$table" | sort -u | tr '\n' ' ' || true)
[ -z "$found" ] || { echo "$(basename "$dll") imports $found"; exit 1; }
echo "$(basename "$dll"): the $(wc -l <<<"$exported") exports of the header, no thread-local slot"
