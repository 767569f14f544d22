// Binding information: the card service's record with two enciphered fields,
// decrypted block by block under the library's fixed key.
#include <cstring>

#include "DesAlgo.h"
#include "core/export_vocabulary.h"

using namespace rcw;

namespace {

const char bind_key[] = "qwmvxtrpodnsk!!!";

constexpr std::size_t BLOCK = DESALGO_BLOCK_SIZE;

// The blocks a field of n bytes takes: floor(n / 9) + 1, which is n / 8 for
// every multiple of 8.
constexpr std::size_t blocks_for(std::size_t n) { return n / 9 + 1; }

// Decrypts the field held in `area` into `plain`. The field is measured
// within its area, so one that fills the area to its end is read no further.
template <std::size_t Area, std::size_t Plain> void decrypt_field(const char (&area)[Area], char (&plain)[Plain]) {
    static_assert(blocks_for(Area) * BLOCK <= Area, "every block lies inside the area");
    static_assert(blocks_for(Area) * BLOCK < Plain, "the plain text keeps a zero byte after its blocks");
    const void *end = std::memchr(area, '\0', Area);
    std::size_t n = end == nullptr ? Area : static_cast<std::size_t>(static_cast<const char *>(end) - area);
    for (std::size_t i = 0; i < blocks_for(n); ++i)
        TrippleDES(reinterpret_cast<const unsigned char *>(area + BLOCK * i), bind_key,
                   reinterpret_cast<unsigned char *>(plain + BLOCK * i), DESALGO_DECRYPT);
}

// Copies a plain text up to and including its first zero byte.
void deliver(char *to, const char *plain) {
    if (to != nullptr) std::strcpy(to, plain);
}

}  // namespace

int RCW_STDCALL rcw_GetBindInfo(char *pszBindText1, char *pszBindText2, int *piBindValue, rcw_word pEnvArg) {
    char area1[32] = {}, area2[48] = {}, area3[32] = {}, area4[32] = {};
    int value = 0;
    if (call(&CardServiceApi::HNQ_GetEnvInf, area1, area2, area3, area4, &value, pEnvArg) != 0) return -1;
    if (piBindValue != nullptr) *piBindValue = value;

    char plain1[56] = {}, plain2[48] = {};
    decrypt_field(area2, plain1);
    decrypt_field(area4, plain2);
    deliver(pszBindText1, plain1);
    deliver(pszBindText2, plain2);
    return 0;
}
