#!/usr/bin/env bash
# libFuzzer (clang) over the stripe number, the driver-text forms, the
# binding information and rcwd's requests, each for a bounded time from its
# seed corpus, under AddressSanitizer and UndefinedBehaviorSanitizer. Any fault fails the stage.
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
need_native_toolchain
need_packages clang-14 libclang-rt-14-dev libboost-dev

SECONDS_EACH=${RCW_FUZZ_SECONDS:-60}
B=${RCW_BUILD_ROOT:-$ROOT/build}/fuzz
CC=clang-14 CXX=clang++-14 cmake -S "$ROOT" -B "$B" -DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_FLAGS=-O1 -g1" \
    -DRCW_SANITIZE=address,undefined -DRCW_FUZZ=ON -DRCW_FUZZ_SECONDS="$SECONDS_EACH" >/dev/null
targets=$(cd "$ROOT/tests/fuzz" && ls ./*_fuzz.cpp | xargs -n1 basename | sed 's/\.cpp$//')
# shellcheck disable=SC2086
cmake --build "$B" -j"$JOBS" --target scenarios $targets

# The programs load the instrumented library, so the shared runtime comes
# first (preloaded for them alone).
runtime=$(clang++-14 -print-file-name=libclang_rt.asan-x86_64.so)
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
for target in $targets; do
    cp -r "$ROOT/tests/fuzz/corpus/$target" "$work/$target"
    echo "== $target for ${SECONDS_EACH}s"
    if (cd "$B/tests" && LD_PRELOAD="$runtime" ./"$target" -max_total_time="$SECONDS_EACH" -rss_limit_mb=2048 -timeout=10 \
            -artifact_prefix="$work/" -print_final_stats=1 "$work/$target" 2>"$work/$target.log"); then
        grep -E '^(Done|stat::number_of_executed_units)' "$work/$target.log" || true
    else
        failed=1
        tail -n 60 "$work/$target.log"
        for crash in "$work"/crash-* "$work"/leak-* "$work"/timeout-*; do
            [ -e "$crash" ] && { echo "input $(basename "$crash"):"; od -An -tx1 "$crash" | head -n 8; }
        done
    fi
done
# rcwd's request parser and argument vocabulary: the CTest test of label fuzz.
cmake --build "$B" -j"$JOBS" --target request_fuzz
ctest --test-dir "$B" --output-on-failure -L fuzz -R '^request_fuzz$' || failed=1
exit $failed
