// Opening and closing the reader.
#include <cstring>

#include "core/export_vocabulary.h"

using namespace rcw;

namespace {

// The region key handed to the driver with the region code: a default, and
// a later matching prefix replaces what an earlier one chose.
struct RegionKey {
    char text[17];
};

RegionKey region_key(const char *region_code) {
    struct Rule {
        const char *prefix;
        const char *key;
    };
    static const Rule rules[] = {
        {"", "3C9A17E05B42D8F6"},
        {"3503", "7E21B94C0AD35F18"},
        {"3506", "C4580E9B2F7A163D"},
        {"350481", "915D6F2A8C03E4B7"},
    };
    RegionKey chosen{};
    for (const Rule &rule : rules)
        if (begins_with(region_code, rule.prefix)) std::memcpy(chosen.text, rule.key, sizeof chosen.text);
    return chosen;
}

}  // namespace

int RCW_STDCALL rcw_opendevice(rcw_word, int iPort, int iBaudIndex, const char *pszRegionCode, rcw_word,
                               char *pszMsg) {
    if (!bound_or_report(pszMsg)) return -1;
    if (static_cast<unsigned>(iPort) > 10) return reject(pszMsg, MSG_BAD_PORT);
    if (static_cast<unsigned>(iBaudIndex) > 4) return reject(pszMsg, MSG_BAD_BAUD);
    if (!region_code_ok(pszRegionCode) || begins_with(pszRegionCode, "3500ybjk"))
        return reject(pszMsg, MSG_BAD_REGION);

    RegionKey key = region_key(pszRegionCode);
    if (!call(&ReaderDriverApi::IC_InitICCard, pszRegionCode, key.text)) {
        driver_text_or(pszMsg, MSG_READER_INIT_FAILED, Fallback::WhenEmptyOrBlankLed);
        return -1;
    }
    if (!call(&ReaderDriverApi::IC_Open)) return reject(pszMsg, MSG_READER_OPEN_FAILED);
    return 0;
}

int RCW_STDCALL rcw_closedevice(char *pszInfo, char *pszMsg) {
    if (!bound_or_report(pszMsg)) return -1;
    if (call(&ReaderDriverApi::IC_Close)) {
        driver_text_direct(pszInfo);
        return 0;
    }
    driver_text_direct(pszMsg);
    return -1;
}
