// Lean stand-ins for the two backends, for measuring: every entry point
// answers at once with a fixed result, so what a call costs beyond them is
// the library's own.
#pragma once

#include "backends/entry_points.h"

#define BENCH_EXPORT extern "C" __attribute__((visibility("default"))) int RCW_STDCALL

// An entry point of n words that answers `result`.
#define BENCH_ENTRY(name, n, result) \
    BENCH_EXPORT name(RCW_W(n)) { return result; }
