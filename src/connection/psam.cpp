// The reader's secure access module: its identifier and its version.
#include "core/export_vocabulary.h"

using namespace rcw;

int RCW_STDCALL rcw_getpsamid(rcw_word dwArg1, rcw_word dwArg2, rcw_word, char *pszMsg) {
    if (!bound_or_report(pszMsg)) return -1;
    if (call(&CardServiceApi::stGetPSAMID, dwArg1, dwArg2) == 0) return 0;
    driver_text_or(pszMsg, MSG_PSAM_READ_FAILED);
    return -1;
}

int RCW_CDECL rcw_GetPSAMVersion(rcw_word dwArg1, rcw_word dwArg2) {
    return call(&CardServiceApi::SSSE_GetPSAMVersion, dwArg1, dwArg2);
}
