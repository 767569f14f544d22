#!/usr/bin/env bash
# Windows (32-bit): cross-build rcwclient.dll, the fakes and the suite with
# MinGW-w64, and run the suite under Wine (headless, in a prefix inside the
# build folder; see tests/windows/wine_session.cmake). Every test has a
# time-out: one that hangs fails the stage.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need_architecture i386
need_packages cmake make googletest g++-mingw-w64-i686 g++-mingw-w64-i686-posix binutils-mingw-w64-i686 libc-bin \
    wine wine32:i386 libboost-dev python3
run_workflow windows
