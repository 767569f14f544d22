// SLE4428 and SLE4442 memory cards: read, write, password check and change,
// error counter. The twins of each pair differ only in the driver entry point.
#include "core/export_vocabulary.h"

using namespace rcw;

namespace {

// The driver's third argument of a password change is always 0.
constexpr rcw_word NO_THIRD_ARGUMENT = 0;

}  // namespace

int RCW_STDCALL rcw_readopencard4428_local(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word,
                                           char *pszMsg) {
    return yes_or_no(pszMsg, &ReaderDriverApi::IC_Read_4428, dwArg1, dwArg2, dwArg3);
}

int RCW_STDCALL rcw_readopencard4442_local(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word,
                                           char *pszMsg) {
    return yes_or_no(pszMsg, &ReaderDriverApi::IC_Read_4442, dwArg1, dwArg2, dwArg3);
}

int RCW_STDCALL rcw_writeopencard4428_local(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word,
                                            char *pszMsg) {
    return yes_or_no(pszMsg, &ReaderDriverApi::IC_Write_4428, dwArg1, dwArg2, dwArg3);
}

int RCW_STDCALL rcw_writeopencard4442_local(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word,
                                            char *pszMsg) {
    return yes_or_no(pszMsg, &ReaderDriverApi::IC_Write_4442, dwArg1, dwArg2, dwArg3);
}

int RCW_STDCALL rcw_checkpasswordopencard4428_local(rcw_word dwArg1, rcw_word, char *pszMsg) {
    return yes_or_no(pszMsg, &ReaderDriverApi::IC_CheckPassword_4428, dwArg1);
}

int RCW_STDCALL rcw_checkpasswordopencard4442_local(rcw_word dwArg1, rcw_word, char *pszMsg) {
    return yes_or_no(pszMsg, &ReaderDriverApi::IC_CheckPassword_4442, dwArg1);
}

int RCW_STDCALL rcw_changepasswordopencard4428_local(rcw_word dwArg1, rcw_word dwArg2, rcw_word, char *pszMsg) {
    return yes_or_no(pszMsg, &ReaderDriverApi::IC_ChangePassword_4428, dwArg1, dwArg2, NO_THIRD_ARGUMENT);
}

int RCW_STDCALL rcw_changepasswordopencard4442_local(rcw_word dwArg1, rcw_word dwArg2, rcw_word, char *pszMsg) {
    return yes_or_no(pszMsg, &ReaderDriverApi::IC_ChangePassword_4442, dwArg1, dwArg2, NO_THIRD_ARGUMENT);
}

int RCW_STDCALL rcw_errorcountopencard4428_local(rcw_word dwArg1, rcw_word, char *pszMsg) {
    return yes_or_no(pszMsg, &ReaderDriverApi::IC_ErrorCount_4428, dwArg1);
}

int RCW_STDCALL rcw_errorcountopencard4442_local(rcw_word dwArg1, rcw_word, char *pszMsg) {
    return yes_or_no(pszMsg, &ReaderDriverApi::IC_ErrorCount_4442, dwArg1);
}
