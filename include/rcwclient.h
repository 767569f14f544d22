/*
 * rcwclient: the desk library for the regional medical card and the devices
 * around its reader.
 *
 * Every export returns a 32-bit int. Texts are NUL-terminated code page 936.
 * A message buffer (pszMsg) never comes with its capacity: size it for the
 * longest text the export can write (catalogue texts need at most 68 bytes,
 * a reader-driver text up to 500).
 *
 * Parameters the library hands to a backend without reading them are
 * rcw_word: pointer-sized, so that a pointer or an integer travels bit for bit
 * (32 bits on 32-bit Windows, 64 bits on 64-bit Linux).
 */
#ifndef RCWCLIENT_H
#define RCWCLIENT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef intptr_t rcw_word;

/* Calling conventions: every export is stdcall on 32-bit Windows except
 * rcw_GetPSAMVersion, which leaves its parameters for the caller to remove. */
#if defined(_WIN32) && !defined(_WIN64)
#define RCW_STDCALL __stdcall
#define RCW_CDECL __cdecl
#else
#define RCW_STDCALL
#define RCW_CDECL
#endif

#if defined(_WIN32)
#define RCW_EXPORT
#elif defined(RCWCLIENT_BUILDING)
#define RCW_EXPORT __attribute__((visibility("default")))
#else
#define RCW_EXPORT
#endif

/* The export list: X(calling convention, name, parameter list). The
 * declarations below, the pointer types for hosts that look exports up at run
 * time, and the Windows export table are all made from it. */
#define RCWCLIENT_EXPORTS(X)                                                                     \
    /* reader connection */                                                                      \
    X(RCW_STDCALL, rcw_opendevice,                                                               \
      (rcw_word dwIgnored1, int iPort, int iBaudIndex, const char *pszRegionCode,                \
       rcw_word dwIgnored5, char *pszMsg))                                                       \
    X(RCW_STDCALL, rcw_closedevice, (char *pszInfo, char *pszMsg))                               \
    X(RCW_STDCALL, rcw_getpsamid,                                                                \
      (rcw_word dwArg1, rcw_word dwArg2, rcw_word dwIgnored3, char *pszMsg))                     \
    X(RCW_CDECL, rcw_GetPSAMVersion, (rcw_word dwArg1, rcw_word dwArg2))                         \
    /* memory cards */                                                                           \
    X(RCW_STDCALL, rcw_readopencard4428_local,                                                   \
      (rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwIgnored4, char *pszMsg))    \
    X(RCW_STDCALL, rcw_writeopencard4428_local,                                                  \
      (rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwIgnored4, char *pszMsg))    \
    X(RCW_STDCALL, rcw_checkpasswordopencard4428_local,                                          \
      (rcw_word dwArg1, rcw_word dwIgnored2, char *pszMsg))                                      \
    X(RCW_STDCALL, rcw_changepasswordopencard4428_local,                                         \
      (rcw_word dwArg1, rcw_word dwArg2, rcw_word dwIgnored3, char *pszMsg))                     \
    X(RCW_STDCALL, rcw_errorcountopencard4428_local,                                             \
      (rcw_word dwArg1, rcw_word dwIgnored2, char *pszMsg))                                      \
    X(RCW_STDCALL, rcw_readopencard4442_local,                                                   \
      (rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwIgnored4, char *pszMsg))    \
    X(RCW_STDCALL, rcw_writeopencard4442_local,                                                  \
      (rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwIgnored4, char *pszMsg))    \
    X(RCW_STDCALL, rcw_checkpasswordopencard4442_local,                                          \
      (rcw_word dwArg1, rcw_word dwIgnored2, char *pszMsg))                                      \
    X(RCW_STDCALL, rcw_changepasswordopencard4442_local,                                         \
      (rcw_word dwArg1, rcw_word dwArg2, rcw_word dwIgnored3, char *pszMsg))                     \
    X(RCW_STDCALL, rcw_errorcountopencard4442_local,                                             \
      (rcw_word dwArg1, rcw_word dwIgnored2, char *pszMsg))                                      \
    /* card-holder records */                                                                    \
    X(RCW_STDCALL, rcw_readopencardno_local,                                                     \
      (const char *pszRegionCode, const char *pszBranchCode, rcw_word dwArg3, rcw_word dwArg4,   \
       rcw_word dwArg5, rcw_word dwArg6, char *pszMsg))                                          \
    X(RCW_STDCALL, rcw_readopencardidentifier_local,                                             \
      (const char *pszRegionCode, const char *pszBranchCode, rcw_word dwArg3, rcw_word dwArg4,   \
       rcw_word dwArg5, rcw_word dwArg6, rcw_word dwArg7, char *pszMsg))                         \
    X(RCW_STDCALL, rcw_readopencardinfo_local,                                                   \
      (const char *pszRegionCode, const char *pszBranchCode, rcw_word dwArg3, rcw_word dwArg4,   \
       rcw_word dwArg5, rcw_word dwArg6, rcw_word dwArg7, rcw_word dwArg8, rcw_word dwArg9,      \
       rcw_word dwArg10, rcw_word dwArg11, rcw_word dwArg12, rcw_word dwArg13, rcw_word dwArg14, \
       rcw_word dwArg15, rcw_word dwArg16, char *pszMsg))                                        \
    X(RCW_STDCALL, rcw_readopencardbasinfo_local,                                                \
      (const char *pszRegionCode, const char *pszBranchCode, rcw_word dwIgnored3,                \
       rcw_word dwArg4, rcw_word dwArg5, rcw_word dwArg6, rcw_word dwArg7, rcw_word dwArg8,      \
       rcw_word dwArg9, rcw_word dwArg10, rcw_word dwArg11, rcw_word dwArg12, rcw_word dwArg13,  \
       rcw_word dwArg14, rcw_word dwArg15, rcw_word dwArg16, rcw_word dwArg17, rcw_word dwArg18, \
       rcw_word dwArg19, char *pszMsg))                                                          \
    X(RCW_STDCALL, rcw_readopencardobscurename_local,                                            \
      (const char *pszRegionCode, const char *pszBranchCode, rcw_word dwIgnored3,                \
       rcw_word dwArg4, rcw_word dwArg5, char *pszMsg))                                          \
    X(RCW_STDCALL, rcw_readmagicopencard_local,                                                  \
      (rcw_word dwIgnored1, rcw_word dwIgnored2, rcw_word dwIgnored3, int iTimeOut,              \
       rcw_word dwArg5, rcw_word dwArg6, rcw_word dwArg7, rcw_word dwArg8, rcw_word dwIgnored9,  \
       char *pszMsg))                                                                            \
    X(RCW_STDCALL, rcw_readmagicextendopencard_local,                                            \
      (rcw_word dwIgnored1, rcw_word dwIgnored2, rcw_word dwIgnored3, int iTimeOut,              \
       rcw_word dwArg5, rcw_word dwArg6, rcw_word dwArg7, rcw_word dwArg8, rcw_word dwArg9,      \
       rcw_word dwArg10, rcw_word dwIgnored11, char *pszMsg))                                    \
    X(RCW_STDCALL, rcw_readopenpinpad_local,                                                     \
      (rcw_word dwIgnored1, rcw_word dwIgnored2, rcw_word dwIgnored3, rcw_word dwArg4,           \
       rcw_word dwArg5, rcw_word dwIgnored6, char *pszMsg))                                      \
    X(RCW_STDCALL, rcw_MagicBankCard_ReadNo, (int iTimeOut, char *pszBankCardNo, char *pszMsg))  \
    /* reader peripherals */                                                                     \
    X(RCW_STDCALL, rcw_KeyBoard_InputKey,                                                        \
      (rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwArg4, char *pszMsg))        \
    X(RCW_STDCALL, rcw_KeyBoard_InputKeyAgain,                                                   \
      (rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwArg4, char *pszMsg))        \
    X(RCW_STDCALL, rcw_KeyBoard_InputOldKey,                                                     \
      (rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwArg4, char *pszMsg))        \
    X(RCW_STDCALL, rcw_KeyBoard_InputNewKey,                                                     \
      (rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwArg4, char *pszMsg))        \
    X(RCW_STDCALL, rcw_KeyBoard_InputKeyAgain2,                                                  \
      (rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwArg4, char *pszMsg))        \
    X(RCW_STDCALL, rcw_KeyBoard_ModifySucess, (char *pszMsg))                                    \
    X(RCW_STDCALL, rcw_ReadECard,                                                                \
      (rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwArg4, char *pszMsg))        \
    X(RCW_STDCALL, rcw_SetECardAutoRead, (int iAutoRead, char *pszMsg))                          \
    X(RCW_STDCALL, rcw_ECard_AutoReadTime, (int iInterval, char *pszMsg))                        \
    X(RCW_STDCALL, rcw_IDCard_Read_New2018,                                                      \
      (rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, char *pszMsg))                         \
    X(RCW_STDCALL, HNQ_ReadopenIDcard,                                                           \
      (rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwArg4, rcw_word dwArg5,      \
       rcw_word dwArg6, rcw_word dwArg7, rcw_word dwArg8, rcw_word dwArg9, char *pszMsg))        \
    /* financial and account services */                                                         \
    X(RCW_STDCALL, RCW_ICGetInfo,                                                                \
      (rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwArg4, char *pszMsg))        \
    X(RCW_STDCALL, RCW_ICPurchase,                                                               \
      (rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwArg4, rcw_word dwArg5,      \
       rcw_word dwArg6, rcw_word dwArg7, rcw_word dwArg8, rcw_word dwArg9, rcw_word dwArg10,     \
       rcw_word dwArg11, char *pszMsg))                                                          \
    X(RCW_STDCALL, RCW_ICPurchaseCS,                                                             \
      (rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwArg4, rcw_word dwArg5,      \
       rcw_word dwArg6, rcw_word dwArg7, rcw_word dwArg8, rcw_word dwArg9, rcw_word dwArg10,     \
       rcw_word dwArg11, char *pszMsg))                                                          \
    X(RCW_STDCALL, RCW_ICTransLog,                                                               \
      (rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, char *pszMsg))                         \
    X(RCW_STDCALL, rcw_getauthinfo,                                                              \
      (const char *pszBranchCode, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwArg4,             \
       char *pszMsg))                                                                            \
    X(RCW_STDCALL, rcw_getcardnoauthinfo,                                                        \
      (const char *pszBranchCode, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwArg4,             \
       rcw_word dwArg5, rcw_word dwArg6, char *pszMsg))                                          \
    X(RCW_STDCALL, rcw_GetBindInfo,                                                              \
      (char *pszBindText1, char *pszBindText2, int *piBindValue, rcw_word pEnvArg))              \
    X(RCW_STDCALL, rcw_GetBankCardNo, (rcw_word dwArg1, rcw_word dwArg2))                        \
    X(RCW_STDCALL, rcw_GetCityopen, (rcw_word dwArg1, rcw_word dwArg2))                          \
    X(RCW_STDCALL, rcw_ReadCardBas,                                                              \
      (rcw_word dwArg1, rcw_word dwIgnored2, rcw_word dwArg3, rcw_word dwArg4, rcw_word dwArg5,  \
       rcw_word dwArg6, rcw_word dwArg7, rcw_word dwArg8, rcw_word dwArg9, rcw_word dwArg10,     \
       rcw_word dwArg11, rcw_word dwArg12, rcw_word dwArg13, rcw_word dwArg14, rcw_word dwArg15, \
       rcw_word dwArg16, rcw_word dwArg17, rcw_word dwArg18))

#define RCWCLIENT_DECLARE_(conv, name, params) RCW_EXPORT int conv name params;
RCWCLIENT_EXPORTS(RCWCLIENT_DECLARE_)
#undef RCWCLIENT_DECLARE_

/* Pointer types for hosts that find the exports at run time, e.g.
 * rcw_opendevice_fn open = (rcw_opendevice_fn)GetProcAddress(lib, "rcw_opendevice"); */
#define RCWCLIENT_POINTER_TYPE_(conv, name, params) typedef int(conv *name##_fn) params;
RCWCLIENT_EXPORTS(RCWCLIENT_POINTER_TYPE_)
#undef RCWCLIENT_POINTER_TYPE_

#ifdef __cplusplus
}
#endif

#endif /* RCWCLIENT_H */
