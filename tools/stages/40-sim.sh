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

# The README's recording recipe, as printed, from the top of the tree: the
# full recording replays the demo's values.
cd "$ROOT"
recipe=$(awk '/^## Recording a desk/{on=1} on && /^```sh$/{code=1; next} code && /^```$/{exit} code' README.md |
         grep -v '^bash tools/demo.sh$')
out=$(bash -euo pipefail -c "$recipe")
rm -f demo.jsonl demo-full.jsonl recorded.txt replayed.txt desk.json rcwspy.key
echo "$out" | tail -3
grep -qx 'the replay answers as the recording did' <<<"$out"
