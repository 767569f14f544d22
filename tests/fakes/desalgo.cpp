// Fake DesAlgo: TrippleDES reports every call to the recorder (block, key
// text and mode, as the running test's script captures them) and answers the
// script's result. Its output block is the input block with every byte XOR
// 0x20 (letters swap case, a blank becomes a zero byte and a zero byte a
// blank), so the same bytes come back in either mode; a script that writes
// argument 3 writes over it. Null blocks are neither read nor written. No
// load or unload events: rigs hold it whatever they test.
#define DESALGO_BUILDING
#include "DesAlgo.h"

#include "backend.h"

namespace {

constexpr unsigned char FLIP = 0x20;

}  // namespace

extern "C" int RCW_STDCALL TrippleDES(const unsigned char *pIn, const char *pKey, unsigned char *pOut, int iMode) {
    if (pIn != nullptr && pOut != nullptr) {
        unsigned char block[DESALGO_BLOCK_SIZE];
        for (int i = 0; i < DESALGO_BLOCK_SIZE; ++i) block[i] = pIn[i] ^ FLIP;
        for (int i = 0; i < DESALGO_BLOCK_SIZE; ++i) pOut[i] = block[i];
    }
    return fake::dispatch("TrippleDES", {reinterpret_cast<rcw_word>(pIn), reinterpret_cast<rcw_word>(pKey),
                                         reinterpret_cast<rcw_word>(pOut), iMode});
}
