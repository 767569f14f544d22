// Plain queries of the card service: the words go on unchanged and the
// result comes back unchanged.
#include "core/export_vocabulary.h"

using namespace rcw;

int RCW_STDCALL rcw_GetBankCardNo(rcw_word dwArg1, rcw_word dwArg2) {
    return call(&CardServiceApi::st_GetBankCardNo, dwArg1, dwArg2);
}

int RCW_STDCALL rcw_GetCityopen(rcw_word dwArg1, rcw_word dwArg2) {
    return call(&CardServiceApi::HNQ_GetCity, dwArg1, dwArg2);
}

int RCW_STDCALL rcw_ReadCardBas(rcw_word dwArg1, rcw_word, rcw_word dwArg3, rcw_word dwArg4, rcw_word dwArg5,
                                rcw_word dwArg6, rcw_word dwArg7, rcw_word dwArg8, rcw_word dwArg9, rcw_word dwArg10,
                                rcw_word dwArg11, rcw_word dwArg12, rcw_word dwArg13, rcw_word dwArg14,
                                rcw_word dwArg15, rcw_word dwArg16, rcw_word dwArg17, rcw_word dwArg18) {
    return call(&CardServiceApi::SSSE_ReadCardBas, dwArg1, dwArg3, dwArg4, dwArg5, dwArg6, dwArg7, dwArg8, dwArg9,
                dwArg10, dwArg11, dwArg12, dwArg13, dwArg14, dwArg15, dwArg16, dwArg17, dwArg18);
}
