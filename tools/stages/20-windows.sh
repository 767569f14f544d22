#!/usr/bin/env bash
# Windows (32-bit): cross-build rcwclient.dll, the fakes and the suite with
# MinGW-w64, and run the suite under Wine (headless, in a prefix inside the
# build folder; see tests/windows/wine_session.cmake).
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need_architecture i386
need_packages cmake make googletest g++-mingw-w64-i686 g++-mingw-w64-i686-posix binutils-mingw-w64-i686 libc-bin \
    wine wine32:i386

B=${RCW_BUILD_ROOT:-$ROOT/build}/windows
cmake -S "$ROOT" -B "$B" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchains/i686-w64-mingw32.cmake" >/dev/null
cmake --build "$B" -j"$JOBS"
# A test that hangs in Wine is stopped at its time-out and run once more; a
# test that fails still fails the stage.
ctest --test-dir "$B" --output-on-failure -j"$JOBS" --repeat after-timeout:2
