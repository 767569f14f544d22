// "n words": the one macro family for a backend entry point's run of
// pointer-sized words. RCW_WORDS_n(M) is M(1), M(2), ..., M(n) (nothing for
// n = 0); RCW_W(n) is n parameters of type rcw_word.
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
