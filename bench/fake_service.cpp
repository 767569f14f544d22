// The card service stand-in: the record and IC queries fail with code 5, the
// stripe reader finds a bank card on track 2, and the binding information
// holds two enciphered fields of 16 bytes (two blocks each).
#include <cstring>

#include "backends.h"

namespace {
const char track2[] = ";6222021234567890123=49121201234567890?";
// "6222021234567891" and "3501000012345678", enciphered under the library's
// binding key.
const unsigned char field1[] = {0x8a, 0x94, 0xbc, 0x4f, 0xa9, 0xd8, 0x99, 0x09,
                                0xbf, 0x9f, 0xf8, 0x25, 0x75, 0xe0, 0x4b, 0x12, 0};
const unsigned char field2[] = {0x75, 0xd6, 0x92, 0x2e, 0x43, 0xc5, 0x04, 0xf9,
                                0xd1, 0x83, 0x8a, 0x1d, 0x44, 0x7b, 0xbb, 0x47, 0};
}  // namespace

BENCH_EXPORT SSSE_MagcardRead(rcw_word, char *track2_out, unsigned char *, char *track3_out, unsigned char *) {
    std::memcpy(track2_out, track2, sizeof track2);
    track3_out[0] = '\0';
    return 1;
}

BENCH_EXPORT HNQ_GetEnvInf(char *, char *area2, char *, char *area4, int *value, rcw_word) {
    std::memcpy(area2, field1, sizeof field1);
    std::memcpy(area4, field2, sizeof field2);
    *value = 1;
    return 0;
}

BENCH_ENTRY(stGetPSAMID, 2, 0)
BENCH_ENTRY(SSSE_GetRCWCardnoExtend, 7, 5)
BENCH_ENTRY(SSSE_GetRCWCardIdentifierExtend, 8, 5)
BENCH_ENTRY(SSSE_GetCardBasInfo, 18, 5)
BENCH_ENTRY(SSSE_GetRCWCardObscureName, 4, 5)
BENCH_ENTRY(SSSE_GetRCWCardInfoExtend, 17, 5)
BENCH_ENTRY(SSSE_MagcardReadExtend, 7, 1)
BENCH_ENTRY(SSSE_PinpadRead, 2, 1)
BENCH_ENTRY(SSSE_ICGetInfo, 5, 5)
BENCH_ENTRY(SSSE_ICTransLog, 4, 5)
BENCH_ENTRY(SSSE_ICPurchase, 12, 5)
BENCH_ENTRY(SSSE_ICPurchaseCS, 12, 5)
BENCH_ENTRY(stGetCardNoAuthInfo, 7, 0)
BENCH_ENTRY(stGetAuthInfo, 5, 0)
BENCH_ENTRY(st_GetBankCardNo, 2, 0)
BENCH_ENTRY(HNQ_GetCity, 2, 0)
BENCH_ENTRY(SSSE_ReadCardBas, 17, 0)
BENCH_ENTRY(SSSE_GetPSAMVersion, 2, 0)

// Every entry point of the list is here, with its number of words.
RCW_CARD_SERVICE_ENTRY_POINTS(RCW_CHECK_CARD_SERVICE_STAND_IN)
