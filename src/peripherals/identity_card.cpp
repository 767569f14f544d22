// Reading the resident identity card, through either of the driver's two
// reading entry points.
#include "core/export_vocabulary.h"

using namespace rcw;

namespace {

// -3 is the driver's failure: a text the driver left for it is kept, an
// empty buffer gets MSG_DRIVER_FAILED.
constexpr CodeTable<4> read_codes{{{-1, MSG_IDCARD_UNSUPPORTED},
                                   {-2, MSG_READER_NOT_OPEN},
                                   {-3, MSG_DRIVER_FAILED},
                                   {-4, MSG_UNKNOWN_ERROR}},
                                  NO_TEXT};

bool holds_text(const char *msg) { return msg != nullptr && msg[0] != '\0'; }

}  // namespace

int RCW_STDCALL rcw_IDCard_Read_New2018(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, char *pszMsg) {
    int code = call(&ReaderDriverApi::DEV_IDCard_Read_New2018, dwArg1, dwArg2, dwArg3, pszMsg);
    if (code == -3 && holds_text(pszMsg)) return code;
    return report_code(pszMsg, read_codes, code);
}

int RCW_STDCALL HNQ_ReadopenIDcard(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwArg4,
                                   rcw_word dwArg5, rcw_word dwArg6, rcw_word dwArg7, rcw_word dwArg8,
                                   rcw_word dwArg9, char *pszMsg) {
    if (!bound_or_report(pszMsg)) return -1;
    return call(&ReaderDriverApi::IDCard_ReadInfo, dwArg1, dwArg2, dwArg3, dwArg4, dwArg5, dwArg6, dwArg7, dwArg8,
                dwArg9, pszMsg);
}
