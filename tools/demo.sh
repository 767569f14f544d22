#!/usr/bin/env bash
# The main job: build the library, the simulated backends and rcwcli, install
# them into out/prefix (the simulated backends in lib/rcwclient-sim, a folder
# of their own) and run the desk demo against them.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need_native_toolchain
B=$ROOT/build/demo
P=$ROOT/out/prefix
echo "== building into build/demo (preset demo), installing into out/prefix"
(cd "$ROOT" && cmake --preset demo >/dev/null && cmake --build --preset demo -j"$JOBS" >/dev/null)
rm -rf "$P"
cmake --install "$B" --prefix "$P" >/dev/null
echo "== out/prefix/bin/rcwcli demo"
exec "$P/bin/rcwcli" demo
