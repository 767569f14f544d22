#!/usr/bin/env bash
# check_no_slot_allocation.sh OBJDUMP DLL...: none of the libraries imports
# TlsAlloc or FlsAlloc. A slot that a library takes is not given back when it
# unloads, so a host that loads and unloads it often would run out.
set -euo pipefail
objdump=$1
shift
status=0
for dll in "$@"; do
    found=$("$objdump" -p "$dll" | grep -oE '\b(Tls|Fls)Alloc\b' | sort -u | tr '\n' ' ' || true)
    if [ -n "$found" ]; then
        echo "$(basename "$dll") imports $found"
        status=1
    fi
done
[ $status -eq 0 ] && echo "no thread-local slot allocation in: $(for d in "$@"; do basename "$d"; done | tr '\n' ' ')"
exit $status
