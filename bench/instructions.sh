#!/usr/bin/env bash
# Instructions per call for each kind of export, through the library and
# direct, counted by callgrind (repeatable on a busy machine).
#   bash bench/instructions.sh [BUILD_DIR]   (a Release build with -DRCW_BUILD_BENCH=ON)
set -euo pipefail
build=${1:-build/bench}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
rounds=$(valgrind --tool=callgrind --collect-atstart=no --callgrind-out-file="$out/cg.%p" \
         "$build/rcw_instructions" 2>/dev/null | awk '/^rounds/ {print $2}')
declare -A ir
for f in "$out"/cg.*; do
    label=$(sed -n 's/^desc: Trigger: Client Request: //p' "$f")
    [ -n "$label" ] || continue
    ir[$label]=$(awk '/^(summary|totals):/ {print $2; exit}' "$f")
done
printf '%-16s %14s %14s %8s\n' kind library direct added
for kind in forwarding direct_form appending_form replacing_form code_table stripe_number binding_info; do
    lib=${ir["library $kind"]:-0} dir=${ir["direct $kind"]:-0}
    awk -v k="$kind" -v l="$lib" -v d="$dir" -v n="$rounds" \
        'BEGIN {printf "%-16s %14.1f %14.1f %8.1f\n", k, l / n, d / n, (l - d) / n}'
done
