#!/usr/bin/env bash
# Linux (native): build, install into a scratch prefix, run the suite.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need_native_toolchain

B=${RCW_BUILD_ROOT:-$ROOT/build}/linux
cmake -S "$ROOT" -B "$B" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$B" -j"$JOBS"
ctest --test-dir "$B" --output-on-failure -j"$JOBS"
