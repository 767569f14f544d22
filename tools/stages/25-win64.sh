#!/usr/bin/env bash
# 64-bit Windows: the 64-bit rcwclient.dll (MinGW-w64 x86-64), which runs
# every call in the 32-bit worker of build/windows (the windows stage's build,
# brought up to date here), compared export by export with the 32-bit library
# under Wine in a 64-bit prefix; the C first program built for x86-64 runs
# the desk sequence (win64/tests/).
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need_architecture i386
need_packages cmake make googletest libboost-dev python3 \
    g++-mingw-w64-i686 g++-mingw-w64-i686-posix binutils-mingw-w64-i686 \
    g++-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 wine32:i386
[ -f "$ROOT/build/windows/CMakeCache.txt" ] || cmake --preset windows >/dev/null
cmake --build --preset windows -j"$JOBS" >/dev/null
run_workflow win64
