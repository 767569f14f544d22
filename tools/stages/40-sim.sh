#!/usr/bin/env bash
# The simulated desk end to end: the README's first command builds and
# installs the library, the simulated backends and rcwcli, and runs the desk
# demo; every step must succeed. (The simulator's own suite runs with the
# native build's tests.)
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
out=$(bash "$ROOT/tools/demo.sh")
echo "$out"
grep -qx 'demo: 10 steps, 10 succeeded' <<<"$out"
