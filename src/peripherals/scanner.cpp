// The code scanner: each export hands its words to one driver entry point,
// returns the driver's code and writes the text its table gives it. The
// three tables differ in what a code they do not list writes.
#include "core/export_vocabulary.h"

using namespace rcw;

namespace {

// A scan on demand; an unlisted code writes nothing.
constexpr CodeTable<5> scan_codes{{{-1, MSG_SCAN_UNSUPPORTED},
                                   {-2, MSG_READER_NOT_OPEN},
                                   {-3, MSG_SCAN_TIMEOUT},
                                   {-4, MSG_SCAN_BUFFER_SMALL},
                                   {-5, MSG_UNKNOWN_ERROR}},
                                  NO_TEXT};

// Switching automatic scanning; an unlisted code writes nothing.
constexpr CodeTable<5> auto_read_codes{{{-1, MSG_SCAN_UNSUPPORTED},
                                        {-2, MSG_READER_NOT_OPEN},
                                        {-3, MSG_BAD_PARAMETER_VALUE},
                                        {-4, MSG_DRIVER_FAILED},
                                        {-5, MSG_UNKNOWN_ERROR}},
                                       NO_TEXT};

// The interval of automatic scanning; every unlisted code is an unknown error.
constexpr CodeTable<5> interval_codes{{{0, NO_TEXT},
                                       {-1, MSG_SCAN_UNSUPPORTED},
                                       {-2, MSG_READER_NOT_OPEN},
                                       {-3, MSG_SCAN_INTERVAL_RANGE},
                                       {-4, MSG_COMMAND_FAILED}},
                                      MSG_UNKNOWN_ERROR};

}  // namespace

int RCW_STDCALL rcw_ReadECard(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwArg4, char *pszMsg) {
    return report_code(pszMsg, scan_codes, call(&ReaderDriverApi::DEV_ECard_Read, dwArg1, dwArg2, dwArg3, dwArg4));
}

int RCW_STDCALL rcw_SetECardAutoRead(int iAutoRead, char *pszMsg) {
    return report_code(pszMsg, auto_read_codes, call(&ReaderDriverApi::DEV_ECard_SetAutoRead, iAutoRead));
}

int RCW_STDCALL rcw_ECard_AutoReadTime(int iInterval, char *pszMsg) {
    return report_code(pszMsg, interval_codes, call(&ReaderDriverApi::DEV_ECard_AutoReadTime, iInterval));
}
