// The card's financial IC application: information, purchase (through either
// purchase entry point) and the transaction log. Each export hands all its
// words, the message buffer last, to one card-service entry point and returns
// its result; after a failure the reader driver's text replaces a blank-led
// message and is dropped otherwise.
#include "core/export_vocabulary.h"

using namespace rcw;

namespace {

// The bound-state test, one call with msg as the last word, the result as it
// came; a failure lets the driver's text replace a blank-led msg.
template <class Entry, class... Words>
int financial(char *msg, Entry CardServiceApi::*entry, Words... words) {
    if (!bound_or_report(msg)) return -1;
    int r = call(entry, words..., msg);
    if (r != 0) driver_text_replacing(msg);
    return r;
}

}  // namespace

int RCW_STDCALL RCW_ICGetInfo(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwArg4, char *pszMsg) {
    return financial(pszMsg, &CardServiceApi::SSSE_ICGetInfo, dwArg1, dwArg2, dwArg3, dwArg4);
}

int RCW_STDCALL RCW_ICPurchase(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwArg4, rcw_word dwArg5,
                               rcw_word dwArg6, rcw_word dwArg7, rcw_word dwArg8, rcw_word dwArg9, rcw_word dwArg10,
                               rcw_word dwArg11, char *pszMsg) {
    return financial(pszMsg, &CardServiceApi::SSSE_ICPurchase, dwArg1, dwArg2, dwArg3, dwArg4, dwArg5, dwArg6, dwArg7,
                     dwArg8, dwArg9, dwArg10, dwArg11);
}

int RCW_STDCALL RCW_ICPurchaseCS(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwArg4, rcw_word dwArg5,
                                 rcw_word dwArg6, rcw_word dwArg7, rcw_word dwArg8, rcw_word dwArg9, rcw_word dwArg10,
                                 rcw_word dwArg11, char *pszMsg) {
    return financial(pszMsg, &CardServiceApi::SSSE_ICPurchaseCS, dwArg1, dwArg2, dwArg3, dwArg4, dwArg5, dwArg6, dwArg7,
                     dwArg8, dwArg9, dwArg10, dwArg11);
}

int RCW_STDCALL RCW_ICTransLog(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, char *pszMsg) {
    return financial(pszMsg, &CardServiceApi::SSSE_ICTransLog, dwArg1, dwArg2, dwArg3);
}
