#!/usr/bin/env bash
# The native suite built and run under AddressSanitizer with
# UndefinedBehaviorSanitizer (leaks included), then the concurrency test under
# ThreadSanitizer with its full count of calls. Any finding fails the stage.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need_native_toolchain

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

B=${RCW_BUILD_ROOT:-$ROOT/build}
# Light optimisation and line tables: quick to build, readable reports.
flags=(-DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_FLAGS=-O1 -g1" "-DCMAKE_C_FLAGS=-O1 -g1")
cmake -S "$ROOT" -B "$B/asan" "${flags[@]}" -DRCW_SANITIZE=address,undefined >/dev/null
cmake --build "$B/asan" -j"$JOBS"
ctest --test-dir "$B/asan" --output-on-failure -j"$JOBS"

cmake -S "$ROOT" -B "$B/tsan" "${flags[@]}" -DRCW_SANITIZE=thread >/dev/null
cmake --build "$B/tsan" -j"$JOBS" --target concurrency_test scenarios
RCW_CALLS_PER_THREAD=100000 ctest --test-dir "$B/tsan" --output-on-failure -R '^concurrency_test$'
