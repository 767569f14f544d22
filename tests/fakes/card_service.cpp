// Fake card service: the 20 entry points, with their word counts (checked
// against the list below).
#include "backend.h"

FAKE_LIBRARY_EVENTS("kvinterface")

FAKE_ENTRY(stGetPSAMID, 2)
FAKE_ENTRY(SSSE_GetRCWCardnoExtend, 7)
FAKE_ENTRY(SSSE_GetRCWCardIdentifierExtend, 8)
FAKE_ENTRY(SSSE_GetCardBasInfo, 18)
FAKE_ENTRY(SSSE_GetRCWCardObscureName, 4)
FAKE_ENTRY(SSSE_GetRCWCardInfoExtend, 17)
FAKE_ENTRY(SSSE_MagcardRead, 5)
FAKE_ENTRY(SSSE_MagcardReadExtend, 7)
FAKE_ENTRY(SSSE_PinpadRead, 2)
FAKE_ENTRY(SSSE_ICGetInfo, 5)
FAKE_ENTRY(SSSE_ICTransLog, 4)
FAKE_ENTRY(SSSE_ICPurchase, 12)
FAKE_ENTRY(SSSE_ICPurchaseCS, 12)
FAKE_ENTRY(stGetCardNoAuthInfo, 7)
FAKE_ENTRY(stGetAuthInfo, 5)
FAKE_ENTRY(st_GetBankCardNo, 2)
FAKE_ENTRY(HNQ_GetCity, 2)
FAKE_ENTRY(HNQ_GetEnvInf, 6)
FAKE_ENTRY(SSSE_ReadCardBas, 17)
FAKE_ENTRY(SSSE_GetPSAMVersion, 2)

// Every entry point of the list is here, with its number of words.
RCW_CARD_SERVICE_ENTRY_POINTS(RCW_CHECK_CARD_SERVICE_STAND_IN)
