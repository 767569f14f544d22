// The two backend libraries and their entry points.
//
// Each library is one list: X(entry point, REQUIRED or OPTIONAL, parameter
// types), the only place that names an entry point and its words. The table
// fields, the look-ups and the required-ness test are expanded from it, and
// so is every stand-in's check (RCW_CHECK_*_STAND_IN below): a stand-in that
// lacks an entry point or takes another number of words fails its build. A
// parameter `char *msg` is the caller's message buffer.
//
// Every argument travels as one pointer-sized word: a pointer, or an integer
// widened with its sign, so a backend that reads a 32-bit int sees the value
// and one that reads a full word sees it too.
#pragma once

#include <cstddef>

#include "backends/words.h"
#include "rcwclient.h"

// Backend entry points are stdcall on 32-bit Windows.
#define RCW_BACKEND_CALL RCW_STDCALL

// hnqiccard: the reader driver. All 28 are required, even the three that no
// export calls.
#define RCW_READER_DRIVER_ENTRY_POINTS(X)                                        \
    X(IC_InitICCardSpec, REQUIRED, (void))                                       \
    X(IC_InitICCard, REQUIRED, (const char *region_code, const char *region_key)) \
    X(IC_Open, REQUIRED, (void))                                                 \
    X(IC_Close, REQUIRED, (void))                                                \
    X(CPU_CardReset, REQUIRED, (void))                                           \
    X(IC_GetErrorMessage, REQUIRED, (char *text))                                \
    X(IC_Read_4428, REQUIRED, (RCW_W(3)))                                          \
    X(IC_Write_4428, REQUIRED, (RCW_W(3)))                                         \
    X(IC_CheckPassword_4428, REQUIRED, (rcw_word))                               \
    X(IC_ErrorCount_4428, REQUIRED, (rcw_word))                                  \
    X(IC_ChangePassword_4428, REQUIRED, (RCW_W(3)))                                \
    X(IC_Read_4442, REQUIRED, (RCW_W(3)))                                          \
    X(IC_Write_4442, REQUIRED, (RCW_W(3)))                                         \
    X(IC_CheckPassword_4442, REQUIRED, (rcw_word))                               \
    X(IC_ErrorCount_4442, REQUIRED, (rcw_word))                                  \
    X(IC_ChangePassword_4442, REQUIRED, (RCW_W(3)))                                \
    X(IDCard_ReadInfo, REQUIRED, (RCW_W(9), char *msg))                            \
    X(DEV_ECard_Read, REQUIRED, (RCW_W(4)))                                        \
    X(DEV_ECard_SetAutoRead, REQUIRED, (rcw_word auto_read))                     \
    X(DEV_IDCard_Read_New2018, REQUIRED, (RCW_W(3), char *msg))                    \
    X(EXTDEV_KeyBoard_InputKey, REQUIRED, (RCW_W(4)))                              \
    X(EXTDEV_KeyBoard_InputKeyAgain, REQUIRED, (RCW_W(4)))                         \
    X(EXTDEV_KeyBoard_InputOldKey, REQUIRED, (RCW_W(4)))                           \
    X(EXTDEV_KeyBoard_InputNewKey, REQUIRED, (RCW_W(4)))                           \
    X(EXTDEV_KeyBoard_InputKeyAgain2, REQUIRED, (RCW_W(4)))                        \
    X(EXTDEV_KeyBoard_ModifySucess, REQUIRED, (void))                            \
    X(DEV_ECard_AutoReadTime, REQUIRED, (rcw_word interval))                     \
    X(IC_GetDeviceSerial, REQUIRED, (void))

// kvinterface: the card service. stGetCardNoAuthInfo alone may be absent.
#define RCW_CARD_SERVICE_ENTRY_POINTS(X)                                                      \
    X(stGetPSAMID, REQUIRED, (RCW_W(2)))                                                        \
    X(SSSE_GetRCWCardnoExtend, REQUIRED,                                                      \
      (const char *region_code, const char *branch_code, RCW_W(4), char *msg))                 \
    X(SSSE_GetRCWCardIdentifierExtend, REQUIRED,                                              \
      (const char *region_code, const char *branch_code, RCW_W(5), char *msg))                 \
    X(SSSE_GetCardBasInfo, REQUIRED, (const char *region_code, RCW_W(16), char *msg))           \
    X(SSSE_GetRCWCardObscureName, REQUIRED, (const char *region_code, RCW_W(2), char *msg))     \
    X(SSSE_GetRCWCardInfoExtend, REQUIRED,                                                    \
      (const char *region_code, const char *branch_code, RCW_W(14), char *msg))                \
    X(SSSE_MagcardRead, REQUIRED, (rcw_word time_out, RCW_W(4)))                                \
    X(SSSE_MagcardReadExtend, REQUIRED, (rcw_word time_out, RCW_W(6)))                          \
    X(SSSE_PinpadRead, REQUIRED, (RCW_W(2)))                                                    \
    X(SSSE_ICGetInfo, REQUIRED, (RCW_W(4), char *msg))                                          \
    X(SSSE_ICTransLog, REQUIRED, (RCW_W(3), char *msg))                                         \
    X(SSSE_ICPurchase, REQUIRED, (RCW_W(11), char *msg))                                        \
    X(SSSE_ICPurchaseCS, REQUIRED, (RCW_W(11), char *msg))                                      \
    X(stGetCardNoAuthInfo, OPTIONAL, (const char *packed_branch_code, RCW_W(5), char *msg))     \
    X(stGetAuthInfo, REQUIRED, (const char *packed_branch_code, RCW_W(3), char *msg))           \
    X(st_GetBankCardNo, REQUIRED, (RCW_W(2)))                                                   \
    X(HNQ_GetCity, REQUIRED, (RCW_W(2)))                                                        \
    X(HNQ_GetEnvInf, REQUIRED,                                                                \
      (char *area1, char *area2, char *area3, char *area4, int *value, rcw_word env_arg))     \
    X(SSSE_ReadCardBas, REQUIRED, (RCW_W(17)))                                                  \
    X(SSSE_GetPSAMVersion, REQUIRED, (RCW_W(2)))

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

// How many words an entry point takes.
template <class R, class... A> constexpr std::size_t arity_of(R(RCW_BACKEND_CALL *)(A...)) { return sizeof...(A); }
template <class Field> constexpr std::size_t arity_of_field() { return arity_of(Field{}); }

// Whether the entry point's last parameter is the caller's message buffer.
constexpr bool has_message_buffer(const char *params) {
    const char tail[] = "char *msg)";
    std::size_t n = 0, t = sizeof tail - 1;
    while (params[n] != '\0') ++n;
    if (n < t) return false;
    for (std::size_t i = 0; i < t; ++i)
        if (params[n - t + i] != tail[i]) return false;
    return true;
}

}  // namespace rcw

// A stand-in backend (fake, simulator, measuring stand-in) expands the list
// of the backend it stands in for with these, after its entry points:
//   RCW_READER_DRIVER_ENTRY_POINTS(RCW_CHECK_READER_DRIVER_STAND_IN)
#define RCW_CHECK_READER_DRIVER_STAND_IN(name, need, params)                                        \
    static_assert(rcw::arity_of(&::name) == rcw::arity_of_field<decltype(rcw::ReaderDriverApi::name)>(), \
                  "stand-in " #name ": another number of words than the list gives");
#define RCW_CHECK_CARD_SERVICE_STAND_IN(name, need, params)                                        \
    static_assert(rcw::arity_of(&::name) == rcw::arity_of_field<decltype(rcw::CardServiceApi::name)>(), \
                  "stand-in " #name ": another number of words than the list gives");
