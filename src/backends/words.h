// "n words": the one macro family for a backend entry point's run of
// pointer-sized words. RCW_WORDS_n(M) is M(1), M(2), ..., M(n) (nothing for
// n = 0); RCW_W(n) is n parameters of type rcw_word. For code that stands in
// for a whole entry point as plain words: RCW_ARITY(params) counts the words
// of an entry-point list's parameter list, RCW_NAMED_WORDS(n) is
// "rcw_word w1, ..., rcw_word wn" and RCW_WORD_NAMES(n) is "w1, ..., wn".
#pragma once

#include "rcwclient.h"

#define RCW_WORDS_0(M)
#define RCW_WORDS_1(M) M(1)
#define RCW_WORDS_2(M) RCW_WORDS_1(M), M(2)
#define RCW_WORDS_3(M) RCW_WORDS_2(M), M(3)
#define RCW_WORDS_4(M) RCW_WORDS_3(M), M(4)
#define RCW_WORDS_5(M) RCW_WORDS_4(M), M(5)
#define RCW_WORDS_6(M) RCW_WORDS_5(M), M(6)
#define RCW_WORDS_7(M) RCW_WORDS_6(M), M(7)
#define RCW_WORDS_8(M) RCW_WORDS_7(M), M(8)
#define RCW_WORDS_9(M) RCW_WORDS_8(M), M(9)
#define RCW_WORDS_10(M) RCW_WORDS_9(M), M(10)
#define RCW_WORDS_11(M) RCW_WORDS_10(M), M(11)
#define RCW_WORDS_12(M) RCW_WORDS_11(M), M(12)
#define RCW_WORDS_13(M) RCW_WORDS_12(M), M(13)
#define RCW_WORDS_14(M) RCW_WORDS_13(M), M(14)
#define RCW_WORDS_15(M) RCW_WORDS_14(M), M(15)
#define RCW_WORDS_16(M) RCW_WORDS_15(M), M(16)
#define RCW_WORDS_17(M) RCW_WORDS_16(M), M(17)
#define RCW_WORDS_18(M) RCW_WORDS_17(M), M(18)

#define RCW_WORD_TYPE_(i) rcw_word
#define RCW_W(n) RCW_WORDS_##n(RCW_WORD_TYPE_)

#define RCW_CAT_(a, b) a##b
#define RCW_CAT(a, b) RCW_CAT_(a, b)
#define RCW_NAMED_WORD_(i) rcw_word w##i
#define RCW_WORD_NAME_(i) w##i
#define RCW_NAMED_WORDS(n) RCW_CAT(RCW_WORDS_, n)(RCW_NAMED_WORD_)
#define RCW_WORD_NAMES(n) RCW_CAT(RCW_WORDS_, n)(RCW_WORD_NAME_)

// Counts the words once the RCW_W(n) inside are expanded; "(void)" is told
// apart by pasting its first token.
#define RCW_NTH_(a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, a16, a17, a18, a19, a20, \
                 n, ...)                                                                                   \
    n
#define RCW_COUNT_(...) RCW_NTH_(__VA_ARGS__, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0)
#define RCW_FIRST_(first, ...) first
#define RCW_SECOND_(a, b, ...) b
#define RCW_APPLY_(macro, args) macro args
#define RCW_IS_VOID_PROBE_void ~, 0
#define RCW_ARITY_PICK_(probe, n) RCW_APPLY_(RCW_SECOND_, (probe, n, ~))
#define RCW_ARITY(params) \
    RCW_ARITY_PICK_(RCW_CAT(RCW_IS_VOID_PROBE_, RCW_APPLY_(RCW_FIRST_, params)), RCW_APPLY_(RCW_COUNT_, params))
