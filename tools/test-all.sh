#!/usr/bin/env bash
# Runs every test stage in tools/stages/ in order (each installs what it needs)
# and ends with one line: N passed, N failed.
set -uo pipefail
source "$(dirname "$0")/lib.sh"

passed=0
failed=0
failures=()
for stage in "$ROOT"/tools/stages/*.sh; do
    name=$(basename "$stage" .sh)
    echo "==== stage $name"
    start=$SECONDS
    if bash "$stage"; then
        passed=$((passed + 1))
        echo "==== stage $name passed ($((SECONDS - start)) s)"
    else
        failed=$((failed + 1))
        failures+=("$name")
        echo "==== stage $name FAILED ($((SECONDS - start)) s)"
    fi
done
[ $failed -eq 0 ] || echo "failed stages: ${failures[*]}"
echo "stages: $passed passed, $failed failed"
[ $failed -eq 0 ]
