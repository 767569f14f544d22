// The two backend libraries and their entry points.
//
// Each library is one list: X(entry point, REQUIRED or OPTIONAL, parameter
// types). The table fields, the look-ups and the required-ness test are all
// expanded from it (see binding.h), so they cannot drift apart.
//
// Every argument travels as one pointer-sized word: a pointer, or an integer
// widened with its sign, so a backend that reads a 32-bit int sees the value
// and one that reads a full word sees it too.
#pragma once

#include "rcwclient.h"

// Backend entry points are stdcall on 32-bit Windows.
#define RCW_BACKEND_CALL RCW_STDCALL

#define RCW_W2 rcw_word, rcw_word
#define RCW_W3 rcw_word, rcw_word, rcw_word
#define RCW_W4 RCW_W2, RCW_W2
#define RCW_W5 RCW_W4, rcw_word
#define RCW_W6 RCW_W4, RCW_W2
#define RCW_W7 RCW_W4, RCW_W3
#define RCW_W9 RCW_W4, RCW_W5
#define RCW_W11 RCW_W7, RCW_W4
#define RCW_W14 RCW_W7, RCW_W7
#define RCW_W16 RCW_W9, RCW_W7
#define RCW_W17 RCW_W9, RCW_W4, RCW_W4

// hnqiccard: the reader driver. All 28 are required, even the three that no
// export calls.
#define RCW_READER_DRIVER_ENTRY_POINTS(X)                                        \
    X(IC_InitICCardSpec, REQUIRED, (void))                                       \
    X(IC_InitICCard, REQUIRED, (const char *region_code, const char *region_key)) \
    X(IC_Open, REQUIRED, (void))                                                 \
    X(IC_Close, REQUIRED, (void))                                                \
    X(CPU_CardReset, REQUIRED, (void))                                           \
    X(IC_GetErrorMessage, REQUIRED, (char *text))                                \
    X(IC_Read_4428, REQUIRED, (RCW_W3))                                          \
    X(IC_Write_4428, REQUIRED, (RCW_W3))                                         \
    X(IC_CheckPassword_4428, REQUIRED, (rcw_word))                               \
    X(IC_ErrorCount_4428, REQUIRED, (rcw_word))                                  \
    X(IC_ChangePassword_4428, REQUIRED, (RCW_W3))                                \
    X(IC_Read_4442, REQUIRED, (RCW_W3))                                          \
    X(IC_Write_4442, REQUIRED, (RCW_W3))                                         \
    X(IC_CheckPassword_4442, REQUIRED, (rcw_word))                               \
    X(IC_ErrorCount_4442, REQUIRED, (rcw_word))                                  \
    X(IC_ChangePassword_4442, REQUIRED, (RCW_W3))                                \
    X(IDCard_ReadInfo, REQUIRED, (RCW_W9, char *msg))                            \
    X(DEV_ECard_Read, REQUIRED, (RCW_W4))                                        \
    X(DEV_ECard_SetAutoRead, REQUIRED, (rcw_word auto_read))                     \
    X(DEV_IDCard_Read_New2018, REQUIRED, (RCW_W3, char *msg))                    \
    X(EXTDEV_KeyBoard_InputKey, REQUIRED, (RCW_W4))                              \
    X(EXTDEV_KeyBoard_InputKeyAgain, REQUIRED, (RCW_W4))                         \
    X(EXTDEV_KeyBoard_InputOldKey, REQUIRED, (RCW_W4))                           \
    X(EXTDEV_KeyBoard_InputNewKey, REQUIRED, (RCW_W4))                           \
    X(EXTDEV_KeyBoard_InputKeyAgain2, REQUIRED, (RCW_W4))                        \
    X(EXTDEV_KeyBoard_ModifySucess, REQUIRED, (void))                            \
    X(DEV_ECard_AutoReadTime, REQUIRED, (rcw_word interval))                     \
    X(IC_GetDeviceSerial, REQUIRED, (void))

// kvinterface: the card service. stGetCardNoAuthInfo alone may be absent.
#define RCW_CARD_SERVICE_ENTRY_POINTS(X)                                                      \
    X(stGetPSAMID, REQUIRED, (RCW_W2))                                                        \
    X(SSSE_GetRCWCardnoExtend, REQUIRED,                                                      \
      (const char *region_code, const char *branch_code, RCW_W4, char *msg))                 \
    X(SSSE_GetRCWCardIdentifierExtend, REQUIRED,                                              \
      (const char *region_code, const char *branch_code, RCW_W5, char *msg))                 \
    X(SSSE_GetCardBasInfo, REQUIRED, (const char *region_code, RCW_W16, char *msg))           \
    X(SSSE_GetRCWCardObscureName, REQUIRED, (const char *region_code, RCW_W2, char *msg))     \
    X(SSSE_GetRCWCardInfoExtend, REQUIRED,                                                    \
      (const char *region_code, const char *branch_code, RCW_W14, char *msg))                \
    X(SSSE_MagcardRead, REQUIRED, (rcw_word time_out, RCW_W4))                                \
    X(SSSE_MagcardReadExtend, REQUIRED, (rcw_word time_out, RCW_W6))                          \
    X(SSSE_PinpadRead, REQUIRED, (RCW_W2))                                                    \
    X(SSSE_ICGetInfo, REQUIRED, (RCW_W4, char *msg))                                          \
    X(SSSE_ICTransLog, REQUIRED, (RCW_W3, char *msg))                                         \
    X(SSSE_ICPurchase, REQUIRED, (RCW_W11, char *msg))                                        \
    X(SSSE_ICPurchaseCS, REQUIRED, (RCW_W11, char *msg))                                      \
    X(stGetCardNoAuthInfo, OPTIONAL, (const char *packed_branch_code, RCW_W5, char *msg))     \
    X(stGetAuthInfo, REQUIRED, (const char *packed_branch_code, RCW_W3, char *msg))           \
    X(st_GetBankCardNo, REQUIRED, (RCW_W2))                                                   \
    X(HNQ_GetCity, REQUIRED, (RCW_W2))                                                        \
    X(HNQ_GetEnvInf, REQUIRED,                                                                \
      (char *area1, char *area2, char *area3, char *area4, int *value, rcw_word env_arg))     \
    X(SSSE_ReadCardBas, REQUIRED, (RCW_W17))                                                  \
    X(SSSE_GetPSAMVersion, REQUIRED, (RCW_W2))

namespace rcw {

#define RCW_TABLE_FIELD_(name, need, params) int(RCW_BACKEND_CALL *name) params;

struct ReaderDriverApi {
    RCW_READER_DRIVER_ENTRY_POINTS(RCW_TABLE_FIELD_)
};

struct CardServiceApi {
    RCW_CARD_SERVICE_ENTRY_POINTS(RCW_TABLE_FIELD_)
};

#undef RCW_TABLE_FIELD_

// One look-up of the binding: where the pointer goes and whether its absence
// fails the binding.
struct EntryPoint {
    const char *name;
    unsigned offset;
    bool required;
};

struct EntryPointList {
    const EntryPoint *entries;
    unsigned count;
};

extern const EntryPointList reader_driver_entry_points;
extern const EntryPointList card_service_entry_points;

}  // namespace rcw
