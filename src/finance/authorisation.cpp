// Authorisation information of the card holder, asked by branch: the caller's
// branch code (at least eight bytes) reaches the card service packed to its
// first four and last four bytes.
#include <cstring>

#include "core/export_vocabulary.h"

using namespace rcw;

namespace {

struct PackedBranchCode {
    char text[10] = {};
};

// False for a branch code shorter than eight bytes (a null one included).
bool pack(const char *branch_code, PackedBranchCode &packed) {
    std::size_t n = byte_length(branch_code);
    if (n < 8) return false;
    std::memcpy(packed.text, branch_code, 4);
    std::memcpy(packed.text + 4, branch_code + n - 4, 4);
    return true;
}

}  // namespace

int RCW_STDCALL rcw_getauthinfo(const char *pszBranchCode, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwArg4,
                                char *pszMsg) {
    if (!bound_or_report(pszMsg)) return -1;
    PackedBranchCode packed;
    if (!pack(pszBranchCode, packed)) return reject(pszMsg, MSG_BAD_BRANCH_CODE);
    return call(&CardServiceApi::stGetAuthInfo, packed.text, dwArg2, dwArg3, dwArg4, pszMsg);
}

int RCW_STDCALL rcw_getcardnoauthinfo(const char *pszBranchCode, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwArg4,
                                      rcw_word dwArg5, rcw_word dwArg6, char *pszMsg) {
    if (!bound_or_report(pszMsg)) return -1;
    // The card service may lack this query; then it is reported as not loaded.
    if (table<CardServiceApi>().stGetCardNoAuthInfo == nullptr) return reject(pszMsg, MSG_NOT_LOADED);
    PackedBranchCode packed;
    if (!pack(pszBranchCode, packed)) return reject(pszMsg, MSG_BAD_BRANCH_CODE);
    return call(&CardServiceApi::stGetCardNoAuthInfo, packed.text, dwArg2, dwArg3, dwArg4, dwArg5, dwArg6, pszMsg);
}
