// Card-holder records of the regional card service, asked for by region and
// branch code.
#include "core/export_vocabulary.h"

using namespace rcw;

namespace {

constexpr std::size_t BRANCH_CODE_BYTES = 4;

// One record query: the region and branch tests, then the service with the
// given words and msg last. The service's own result is returned; after a
// failure the driver's text joins msg by the blank rule.
template <class Entry, class... Words>
int record_query(const char *region_code, const char *branch_code, char *msg, Entry CardServiceApi::*entry,
                 Words... words) {
    if (!bound_or_report(msg)) return -1;
    if (!region_code_ok(region_code)) return reject(msg, MSG_BAD_REGION);
    if (byte_length(branch_code) != BRANCH_CODE_BYTES) return reject(msg, MSG_BRANCH_CODE_LENGTH);
    int r = call(entry, words..., msg);
    if (r != 0) driver_text_appending(msg);
    return r;
}

}  // namespace

int RCW_STDCALL rcw_readopencardno_local(const char *pszRegionCode, const char *pszBranchCode, rcw_word dwArg3,
                                         rcw_word dwArg4, rcw_word dwArg5, rcw_word dwArg6, char *pszMsg) {
    return record_query(pszRegionCode, pszBranchCode, pszMsg, &CardServiceApi::SSSE_GetRCWCardnoExtend,
                        pszRegionCode, pszBranchCode, dwArg3, dwArg4, dwArg5, dwArg6);
}

int RCW_STDCALL rcw_readopencardidentifier_local(const char *pszRegionCode, const char *pszBranchCode,
                                                 rcw_word dwArg3, rcw_word dwArg4, rcw_word dwArg5,
                                                 rcw_word dwArg6, rcw_word dwArg7, char *pszMsg) {
    return record_query(pszRegionCode, pszBranchCode, pszMsg, &CardServiceApi::SSSE_GetRCWCardIdentifierExtend,
                        pszRegionCode, pszBranchCode, dwArg3, dwArg4, dwArg5, dwArg6, dwArg7);
}

int RCW_STDCALL rcw_readopencardinfo_local(const char *pszRegionCode, const char *pszBranchCode, rcw_word dwArg3,
                                           rcw_word dwArg4, rcw_word dwArg5, rcw_word dwArg6, rcw_word dwArg7,
                                           rcw_word dwArg8, rcw_word dwArg9, rcw_word dwArg10, rcw_word dwArg11,
                                           rcw_word dwArg12, rcw_word dwArg13, rcw_word dwArg14,
                                           rcw_word dwArg15, rcw_word dwArg16, char *pszMsg) {
    return record_query(pszRegionCode, pszBranchCode, pszMsg, &CardServiceApi::SSSE_GetRCWCardInfoExtend,
                        pszRegionCode, pszBranchCode, dwArg3, dwArg4, dwArg5, dwArg6, dwArg7, dwArg8, dwArg9,
                        dwArg10, dwArg11, dwArg12, dwArg13, dwArg14, dwArg15, dwArg16);
}

// The basic information and the masked name: the branch code is only
// tested, and the service gets the region code and then parameters 4 on.
int RCW_STDCALL rcw_readopencardbasinfo_local(const char *pszRegionCode, const char *pszBranchCode, rcw_word,
                                              rcw_word dwArg4, rcw_word dwArg5, rcw_word dwArg6, rcw_word dwArg7,
                                              rcw_word dwArg8, rcw_word dwArg9, rcw_word dwArg10,
                                              rcw_word dwArg11, rcw_word dwArg12, rcw_word dwArg13,
                                              rcw_word dwArg14, rcw_word dwArg15, rcw_word dwArg16,
                                              rcw_word dwArg17, rcw_word dwArg18, rcw_word dwArg19,
                                              char *pszMsg) {
    return record_query(pszRegionCode, pszBranchCode, pszMsg, &CardServiceApi::SSSE_GetCardBasInfo, pszRegionCode,
                        dwArg4, dwArg5, dwArg6, dwArg7, dwArg8, dwArg9, dwArg10, dwArg11, dwArg12, dwArg13,
                        dwArg14, dwArg15, dwArg16, dwArg17, dwArg18, dwArg19);
}

int RCW_STDCALL rcw_readopencardobscurename_local(const char *pszRegionCode, const char *pszBranchCode, rcw_word,
                                                  rcw_word dwArg4, rcw_word dwArg5, char *pszMsg) {
    return record_query(pszRegionCode, pszBranchCode, pszMsg, &CardServiceApi::SSSE_GetRCWCardObscureName,
                        pszRegionCode, dwArg4, dwArg5);
}
