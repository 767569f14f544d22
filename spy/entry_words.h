// The entry points of the lists in src/backends/entry_points.h as plain
// words: their arity, and parameter and argument lists of that many words.
// Every backend argument is one pointer-sized word, so a function taking
// rcw_word for each is call-compatible with the typed declaration.
#pragma once

#include "backends/entry_points.h"

#define SPY_CAT_(a, b) a##b
#define SPY_CAT(a, b) SPY_CAT_(a, b)

// Arity: counts the words of a parameter list once its RCW_Wn are expanded;
// "(void)" is told apart by pasting its first token.
#define SPY_NTH_(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19, a20, \
                 n, ...)                                                                                   \
    n
#define SPY_COUNT_(...) SPY_NTH_(__VA_ARGS__, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define SPY_FIRST_(first, ...) first
#define SPY_SECOND_(a, b, ...) b
#define SPY_CALL_(macro, args) macro args
#define SPY_IS_VOID_PROBE_void ~, 0
#define SPY_ARITY_PICK_(probe, n) SPY_CALL_(SPY_SECOND_, (probe, n, ~))
#define SPY_ARITY(params) \
    SPY_ARITY_PICK_(SPY_CAT(SPY_IS_VOID_PROBE_, SPY_CALL_(SPY_FIRST_, params)), SPY_CALL_(SPY_COUNT_, params))

// SPY_PARAMS(n): "rcw_word w1, ..., rcw_word wn"; SPY_ARGS(n): "w1, ..., wn".
#define SPY_PARAMS(n) SPY_CAT(SPY_PARAMS_, n)
#define SPY_ARGS(n) SPY_CAT(SPY_ARGS_, n)
#define SPY_PARAMS_0 void
#define SPY_PARAMS_1 rcw_word w1
#define SPY_ARGS_0
#define SPY_ARGS_1 w1
#define SPY_PARAMS_2 SPY_PARAMS_1, rcw_word w2
#define SPY_PARAMS_3 SPY_PARAMS_2, rcw_word w3
#define SPY_PARAMS_4 SPY_PARAMS_3, rcw_word w4
#define SPY_PARAMS_5 SPY_PARAMS_4, rcw_word w5
#define SPY_PARAMS_6 SPY_PARAMS_5, rcw_word w6
#define SPY_PARAMS_7 SPY_PARAMS_6, rcw_word w7
#define SPY_PARAMS_8 SPY_PARAMS_7, rcw_word w8
#define SPY_PARAMS_9 SPY_PARAMS_8, rcw_word w9
#define SPY_PARAMS_10 SPY_PARAMS_9, rcw_word w10
#define SPY_PARAMS_11 SPY_PARAMS_10, rcw_word w11
#define SPY_PARAMS_12 SPY_PARAMS_11, rcw_word w12
#define SPY_PARAMS_13 SPY_PARAMS_12, rcw_word w13
#define SPY_PARAMS_14 SPY_PARAMS_13, rcw_word w14
#define SPY_PARAMS_15 SPY_PARAMS_14, rcw_word w15
#define SPY_PARAMS_16 SPY_PARAMS_15, rcw_word w16
#define SPY_PARAMS_17 SPY_PARAMS_16, rcw_word w17
#define SPY_PARAMS_18 SPY_PARAMS_17, rcw_word w18
#define SPY_ARGS_2 SPY_ARGS_1, w2
#define SPY_ARGS_3 SPY_ARGS_2, w3
#define SPY_ARGS_4 SPY_ARGS_3, w4
#define SPY_ARGS_5 SPY_ARGS_4, w5
#define SPY_ARGS_6 SPY_ARGS_5, w6
#define SPY_ARGS_7 SPY_ARGS_6, w7
#define SPY_ARGS_8 SPY_ARGS_7, w8
#define SPY_ARGS_9 SPY_ARGS_8, w9
#define SPY_ARGS_10 SPY_ARGS_9, w10
#define SPY_ARGS_11 SPY_ARGS_10, w11
#define SPY_ARGS_12 SPY_ARGS_11, w12
#define SPY_ARGS_13 SPY_ARGS_12, w13
#define SPY_ARGS_14 SPY_ARGS_13, w14
#define SPY_ARGS_15 SPY_ARGS_14, w15
#define SPY_ARGS_16 SPY_ARGS_15, w16
#define SPY_ARGS_17 SPY_ARGS_16, w17
#define SPY_ARGS_18 SPY_ARGS_17, w18
