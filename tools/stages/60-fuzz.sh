#!/usr/bin/env bash
# libFuzzer (clang) over the stripe number, the driver-text forms, the
# binding information and rcwd's requests, each for a bounded time from its seed corpus, under
# AddressSanitizer and UndefinedBehaviorSanitizer: the CTest tests labelled
# "fuzz" (CMakePresets.json, preset "fuzz"). Any fault fails the stage.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need_native_toolchain
need_packages clang-14 libclang-rt-14-dev libboost-dev
# The one thing a preset cannot take: how long each target runs.
cmake --preset fuzz -DRCW_FUZZ_SECONDS="${RCW_FUZZ_SECONDS:-60}" >/dev/null
cmake --build --preset fuzz -j"$JOBS"
ctest --preset fuzz -j"$JOBS"
