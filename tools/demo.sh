#!/usr/bin/env bash
# The main job. Until the simulated desk exists: build the library, install it
# into out/prefix and say where it went.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
need_native_toolchain
B=$ROOT/build/demo
cmake -S "$ROOT" -B "$B" -DCMAKE_BUILD_TYPE=Release -DRCW_BUILD_TESTS=OFF >/dev/null
cmake --build "$B" -j"$JOBS" >/dev/null
cmake --install "$B" --prefix "$ROOT/out/prefix" >/dev/null
echo "installed:"
find "$ROOT/out/prefix" -type f -o -type l | sed "s|^$ROOT/||" | sort
