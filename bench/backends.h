// Lean stand-ins for the two backends, for measuring: every entry point
// answers at once with a fixed result, so what a call costs beyond them is
// the library's own.
#pragma once

#include "rcwclient.h"

#define BENCH_EXPORT extern "C" __attribute__((visibility("default"))) int RCW_STDCALL

#define BENCH_W rcw_word
#define BENCH_P0 void
#define BENCH_P1 BENCH_W
#define BENCH_P2 BENCH_W, BENCH_W
#define BENCH_P3 BENCH_P2, BENCH_W
#define BENCH_P4 BENCH_P3, BENCH_W
#define BENCH_P5 BENCH_P4, BENCH_W
#define BENCH_P7 BENCH_P5, BENCH_P2
#define BENCH_P8 BENCH_P4, BENCH_P4
#define BENCH_P10 BENCH_P5, BENCH_P5
#define BENCH_P12 BENCH_P10, BENCH_P2
#define BENCH_P17 BENCH_P12, BENCH_P5
#define BENCH_P18 BENCH_P17, BENCH_W

// An entry point of n words that answers `result`.
#define BENCH_ENTRY(name, n, result) \
    BENCH_EXPORT name(BENCH_P##n) { return result; }
