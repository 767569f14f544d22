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

/** @cond RCW_GENERATED */
#define RCWCLIENT_DECLARE_(conv, name, params) RCW_EXPORT int conv name params;
RCWCLIENT_EXPORTS(RCWCLIENT_DECLARE_)
#undef RCWCLIENT_DECLARE_

/* Pointer types for hosts that find the exports at run time, e.g.
 * rcw_opendevice_fn open = (rcw_opendevice_fn)GetProcAddress(lib, "rcw_opendevice"); */
#define RCWCLIENT_POINTER_TYPE_(conv, name, params) typedef int(conv *name##_fn) params;
RCWCLIENT_EXPORTS(RCWCLIENT_POINTER_TYPE_)
#undef RCWCLIENT_POINTER_TYPE_
/** @endcond */

/* ------------------------------------------------------------------------
 * The reference: every export written out once more with its documentation.
 * Each prototype redeclares the one made from RCWCLIENT_EXPORTS above, so a
 * compiler rejects any that differs from the list; the list stays the one
 * truth. The manual (cmake --build build --target doc) is made from these.
 * ------------------------------------------------------------------------ */

/**
 * @file rcwclient.h
 * @brief The 44 exports of rcwclient, the desk library for the regional
 * medical card and the devices around its reader.
 *
 * Include this header from C or C++ and link `rcwclient::rcwclient`
 * (CMake) or `rcwclient` (pkg-config); hosts in other languages declare the
 * exports themselves (see @ref conventions). Start at the @ref index
 * "overview".
 */

/**
 * @typedef rcw_word
 * @brief A pointer-sized parameter that the library hands to a backend
 * without reading it.
 *
 * An integer or a pointer travels in it bit for bit: 32 bits on 32-bit
 * Windows, 64 bits on 64-bit Linux. Pass integers widened with their sign
 * and pointers as their address (`(rcw_word)buffer`). Which it is, and what
 * the backend does with it, is the backend entry point's matter; each
 * export's page names the entry point and the argument position it reaches.
 */

/**
 * @def RCW_STDCALL
 * @brief The calling convention of 43 exports: `__stdcall` on 32-bit
 * Windows (the callee removes its parameters), nothing elsewhere.
 */

/**
 * @def RCW_CDECL
 * @brief The calling convention of rcw_GetPSAMVersion(): `__cdecl` on
 * 32-bit Windows (the caller removes the parameters), nothing elsewhere.
 */

/**
 * @def RCW_EXPORT
 * @brief Marks an export: default symbol visibility while the library itself
 * is built on Linux, nothing for hosts.
 */

/**
 * @def RCWCLIENT_EXPORTS
 * @brief The one list of the 44 exports: `X(calling convention, name,
 * parameter list)` for each.
 *
 * The header makes from it a declaration and a pointer type `name_fn` for
 * every export (e.g. `rcw_opendevice_fn`, for hosts that look exports up at
 * run time with `dlsym` or `GetProcAddress`); the Windows build makes the
 * DLL's export table from it. Expand it with a macro of your own to walk the
 * exports:
 * @code
 * #define NAME(conv, name, params) #name,
 * static const char *const names[] = {RCWCLIENT_EXPORTS(NAME)};
 * #undef NAME
 * @endcode
 */

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wredundant-decls"
#endif

/* ======================================================================== */
/**
 * @defgroup connection Reader connection
 * @brief Opening and closing the reader, and its secure access module.
 *
 * rcw_opendevice() tests its arguments, initialises the reader driver for a
 * region and opens the device; rcw_closedevice() closes it. The library keeps
 * no record of either: the reader's state lives in the reader driver, and
 * unloading the library closes the reader once more. The two PSAM queries
 * hand their words to the card service.
 *
 * A desk opens the reader once, then runs the other families' calls, then
 * closes it; see @ref examples.
 * @{
 */

/**
 * @brief Opens the card reader for a region.
 *
 * Tests the port, the baud-rate index and the region code (in that order;
 * the first failing test decides the text), chooses the region key that
 * belongs to the region code, calls `IC_InitICCard` with the region code and
 * the key, then `IC_Open`. Opening twice calls the driver twice.
 *
 * @param dwIgnored1 Never read.
 * @param iPort Serial-port number, tested only: 0 to 10 (read as unsigned,
 *        so every negative value fails) or @ref MSG_BAD_PORT. It reaches no
 *        backend; the driver finds its device itself.
 * @param iBaudIndex Baud-rate index, tested only: 0 to 4 (read as unsigned)
 *        or @ref MSG_BAD_BAUD. It reaches no backend.
 * @param[in] pszRegionCode Region code, NUL-terminated. Tested: it must
 *        begin with the bytes "35" and must not begin with "3500ybjk"
 *        (case-sensitive), otherwise @ref MSG_BAD_REGION; a null pointer
 *        fails too. Handed whole as argument 1 of `IC_InitICCard`. Its
 *        prefix chooses the region key, argument 2: "350481...",
 *        "3506...", "3503..." have keys of their own, every other code the
 *        default key.
 * @param dwIgnored5 Never read.
 * @param[out] pszMsg Message buffer: a test's catalogue text, or after a
 *        failed `IC_InitICCard` the driver's error text (direct form, up to
 *        499 bytes and the NUL, or @ref MSG_READER_INIT_FAILED when that text
 *        is empty or begins with a blank), or @ref MSG_READER_OPEN_FAILED
 *        after a failed `IC_Open` (no driver text is fetched then). Untouched
 *        on success. Allocate 500 bytes (@ref buffers).
 *
 * @par Backend entry points
 * `IC_InitICCard(region code, region key)`, then `IC_Open()`; after a failed
 * `IC_InitICCard`, `IC_GetErrorMessage(pszMsg)`. Each driver call counts any
 * nonzero result, negative ones included, as success.
 * @par Bound-state test
 * Yes (@ref MSG_NOT_LOADED, before any argument is examined).
 * @retval 0 The reader is initialised and open.
 * @retval -1 Unbound, a failed test, or a failed driver call; the message
 *         buffer tells which.
 */
RCW_EXPORT int RCW_STDCALL rcw_opendevice(rcw_word dwIgnored1, int iPort, int iBaudIndex,
                                          const char *pszRegionCode, rcw_word dwIgnored5, char *pszMsg);

/**
 * @brief Closes the card reader.
 *
 * Calls `IC_Close` whether or not the reader was opened, then asks the driver
 * for its text: into @p pszInfo after a successful close, into @p pszMsg
 * after a failed one.
 *
 * @param[out] pszInfo Receives the driver's text after a successful close
 *        (`IC_GetErrorMessage`, up to 499 bytes and the NUL; the simulated
 *        driver says that the reader is closed). Untouched on failure.
 *        Allocate 500 bytes; a null pointer receives nothing.
 * @param[out] pszMsg Message buffer: @ref MSG_NOT_LOADED, or the driver's
 *        error text after a failed close (direct form, up to 500 bytes with
 *        the NUL). Untouched on success. Allocate 500 bytes.
 *
 * @par Backend entry points
 * `IC_Close()`, then `IC_GetErrorMessage(pszInfo)` or
 * `IC_GetErrorMessage(pszMsg)`.
 * @par Bound-state test
 * Yes.
 * @retval 0 `IC_Close` answered nonzero.
 * @retval -1 Unbound, or `IC_Close` answered 0.
 */
RCW_EXPORT int RCW_STDCALL rcw_closedevice(char *pszInfo, char *pszMsg);

/**
 * @brief Asks the card service for the identifier of the reader's secure
 * access module (PSAM).
 *
 * @param dwArg1 Handed on unchanged as argument 1 of `stGetPSAMID` (the
 *        simulated service: a buffer for the identifier text).
 * @param dwArg2 Handed on unchanged as argument 2 (the simulated service:
 *        that buffer's size).
 * @param dwIgnored3 Never read.
 * @param[out] pszMsg Message buffer: @ref MSG_NOT_LOADED, or after a failure
 *        the reader driver's error text (direct form), replaced by
 *        @ref MSG_PSAM_READ_FAILED when it is empty (a blank-led driver text
 *        stays). Untouched on success. Allocate 500 bytes.
 *
 * @par Backend entry points
 * `stGetPSAMID(dwArg1, dwArg2)` of the card service; after a failure
 * `IC_GetErrorMessage(pszMsg)` of the reader driver.
 * @par Bound-state test
 * Yes.
 * @retval 0 `stGetPSAMID` answered 0.
 * @retval -1 Unbound, or any other answer (zero-success folding: the
 *         service's own code is not returned).
 */
RCW_EXPORT int RCW_STDCALL rcw_getpsamid(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwIgnored3, char *pszMsg);

/**
 * @brief Asks the card service for the version of the reader's secure access
 * module (PSAM). The one `__cdecl` export.
 *
 * A bare pass-through: no bound-state test, no argument test, no message
 * buffer. On 32-bit Windows declare it `__cdecl` (the caller removes the
 * parameters), unlike every other export; see @ref conventions.
 *
 * @param dwArg1 Handed on unchanged as argument 1 of `SSSE_GetPSAMVersion`
 *        (the simulated service: a buffer for the version text).
 * @param dwArg2 Handed on unchanged as argument 2 (the simulated service:
 *        that buffer's size).
 *
 * @par Backend entry point
 * `SSSE_GetPSAMVersion(dwArg1, dwArg2)` of the card service.
 * @par Bound-state test
 * None (an unbound library on Linux answers -1 and calls nothing).
 * @return The result of `SSSE_GetPSAMVersion`, unchanged (the simulated
 *         service: 0 success).
 */
RCW_EXPORT int RCW_CDECL rcw_GetPSAMVersion(rcw_word dwArg1, rcw_word dwArg2);

/** @} */
/* ======================================================================== */
/**
 * @defgroup memcard Memory cards
 * @brief Read, write, password check and change, and error counter of SLE4428
 * and SLE4442 cards.
 *
 * Ten thin forwarders to the reader driver, the SLE4442 ones twins of the
 * SLE4428 ones. Each makes the bound-state test, hands its words to one
 * driver entry point unchanged (the password change adds a third argument of
 * 0), and folds the driver's yes-or-no answer: any nonzero answer, negative
 * ones included, gives 0; an answer of 0 gives -1 and lets the driver write
 * its error text straight into the message buffer (direct form: up to 499
 * bytes and the NUL, possibly empty). The parameter just before the message
 * buffer is never read. The driver's own result (e.g. the attempts left) is
 * never returned: it reaches the caller only through the words.
 * @{
 */

/**
 * @brief Reads the memory of an SLE4428 card.
 *
 * @param dwArg1 Handed on unchanged as argument 1 of `IC_Read_4428` (the simulated driver: offset).
 * @param dwArg2 Handed on unchanged as argument 2 of `IC_Read_4428` (the simulated driver: length).
 * @param dwArg3 Handed on unchanged as argument 3 of `IC_Read_4428` (the simulated driver: a buffer of that length).
 * @param dwIgnored4 Never read.
 * @param[out] pszMsg Message buffer: @ref MSG_NOT_LOADED, or the driver's
 *        error text after a 0 answer (direct form). Untouched on success.
 *        Allocate 500 bytes.
 *
 * @par Backend entry points
 * `IC_Read_4428(dwArg1, dwArg2, dwArg3)` of the reader driver; after a 0 answer
 * `IC_GetErrorMessage(pszMsg)`.
 * @par Bound-state test
 * Yes.
 * @retval 0 `IC_Read_4428` answered nonzero.
 * @retval -1 Unbound, or the driver answered 0.
 */
RCW_EXPORT int RCW_STDCALL rcw_readopencard4428_local(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwIgnored4, char *pszMsg);

/**
 * @brief Writes the memory of an SLE4428 card.
 *
 * @param dwArg1 Handed on unchanged as argument 1 of `IC_Write_4428` (the simulated driver: offset).
 * @param dwArg2 Handed on unchanged as argument 2 of `IC_Write_4428` (the simulated driver: length).
 * @param dwArg3 Handed on unchanged as argument 3 of `IC_Write_4428` (the simulated driver: the data).
 * @param dwIgnored4 Never read.
 * @param[out] pszMsg Message buffer: @ref MSG_NOT_LOADED, or the driver's
 *        error text after a 0 answer (direct form). Untouched on success.
 *        Allocate 500 bytes.
 *
 * @par Backend entry points
 * `IC_Write_4428(dwArg1, dwArg2, dwArg3)` of the reader driver; after a 0 answer
 * `IC_GetErrorMessage(pszMsg)`.
 * @par Bound-state test
 * Yes.
 * @retval 0 `IC_Write_4428` answered nonzero.
 * @retval -1 Unbound, or the driver answered 0.
 */
RCW_EXPORT int RCW_STDCALL rcw_writeopencard4428_local(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwIgnored4, char *pszMsg);

/**
 * @brief Presents the password of an SLE4428 card.
 *
 * @param dwArg1 Handed on unchanged as argument 1 of `IC_CheckPassword_4428` (the simulated driver: the password bytes, 2 bytes).
 * @param dwIgnored2 Never read.
 * @param[out] pszMsg Message buffer: @ref MSG_NOT_LOADED, or the driver's
 *        error text after a 0 answer (direct form). Untouched on success.
 *        Allocate 500 bytes.
 *
 * @par Backend entry points
 * `IC_CheckPassword_4428(dwArg1)` of the reader driver; after a 0 answer
 * `IC_GetErrorMessage(pszMsg)`.
 * @par Bound-state test
 * Yes.
 * @retval 0 `IC_CheckPassword_4428` answered nonzero.
 * @retval -1 Unbound, or the driver answered 0.
 */
RCW_EXPORT int RCW_STDCALL rcw_checkpasswordopencard4428_local(rcw_word dwArg1, rcw_word dwIgnored2, char *pszMsg);

/**
 * @brief Changes the password of an SLE4428 card.
 *
 * The driver's third argument is always 0, whatever @p dwIgnored3 holds.
 *
 * @param dwArg1 Handed on unchanged as argument 1 of `IC_ChangePassword_4428` (the simulated driver: the current password).
 * @param dwArg2 Handed on unchanged as argument 2 of `IC_ChangePassword_4428` (the simulated driver: the new password).
 * @param dwIgnored3 Never read.
 * @param[out] pszMsg Message buffer: @ref MSG_NOT_LOADED, or the driver's
 *        error text after a 0 answer (direct form). Untouched on success.
 *        Allocate 500 bytes.
 *
 * @par Backend entry points
 * `IC_ChangePassword_4428(dwArg1, dwArg2, 0)` of the reader driver; after a 0 answer
 * `IC_GetErrorMessage(pszMsg)`.
 * @par Bound-state test
 * Yes.
 * @retval 0 `IC_ChangePassword_4428` answered nonzero.
 * @retval -1 Unbound, or the driver answered 0.
 */
RCW_EXPORT int RCW_STDCALL rcw_changepasswordopencard4428_local(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwIgnored3, char *pszMsg);

/**
 * @brief Asks for the password attempts an SLE4428 card has left.
 *
 * @param dwArg1 Handed on unchanged as argument 1 of `IC_ErrorCount_4428` (the simulated driver: a pointer to an int for the count).
 * @param dwIgnored2 Never read.
 * @param[out] pszMsg Message buffer: @ref MSG_NOT_LOADED, or the driver's
 *        error text after a 0 answer (direct form). Untouched on success.
 *        Allocate 500 bytes.
 *
 * @par Backend entry points
 * `IC_ErrorCount_4428(dwArg1)` of the reader driver; after a 0 answer
 * `IC_GetErrorMessage(pszMsg)`.
 * @par Bound-state test
 * Yes.
 * @retval 0 `IC_ErrorCount_4428` answered nonzero.
 * @retval -1 Unbound, or the driver answered 0.
 */
RCW_EXPORT int RCW_STDCALL rcw_errorcountopencard4428_local(rcw_word dwArg1, rcw_word dwIgnored2, char *pszMsg);

/**
 * @brief Reads the memory of an SLE4442 card.
 *
 * @param dwArg1 Handed on unchanged as argument 1 of `IC_Read_4442` (the simulated driver: offset).
 * @param dwArg2 Handed on unchanged as argument 2 of `IC_Read_4442` (the simulated driver: length).
 * @param dwArg3 Handed on unchanged as argument 3 of `IC_Read_4442` (the simulated driver: a buffer of that length).
 * @param dwIgnored4 Never read.
 * @param[out] pszMsg Message buffer: @ref MSG_NOT_LOADED, or the driver's
 *        error text after a 0 answer (direct form). Untouched on success.
 *        Allocate 500 bytes.
 *
 * @par Backend entry points
 * `IC_Read_4442(dwArg1, dwArg2, dwArg3)` of the reader driver; after a 0 answer
 * `IC_GetErrorMessage(pszMsg)`.
 * @par Bound-state test
 * Yes.
 * @retval 0 `IC_Read_4442` answered nonzero.
 * @retval -1 Unbound, or the driver answered 0.
 */
RCW_EXPORT int RCW_STDCALL rcw_readopencard4442_local(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwIgnored4, char *pszMsg);

/**
 * @brief Writes the memory of an SLE4442 card.
 *
 * @param dwArg1 Handed on unchanged as argument 1 of `IC_Write_4442` (the simulated driver: offset).
 * @param dwArg2 Handed on unchanged as argument 2 of `IC_Write_4442` (the simulated driver: length).
 * @param dwArg3 Handed on unchanged as argument 3 of `IC_Write_4442` (the simulated driver: the data).
 * @param dwIgnored4 Never read.
 * @param[out] pszMsg Message buffer: @ref MSG_NOT_LOADED, or the driver's
 *        error text after a 0 answer (direct form). Untouched on success.
 *        Allocate 500 bytes.
 *
 * @par Backend entry points
 * `IC_Write_4442(dwArg1, dwArg2, dwArg3)` of the reader driver; after a 0 answer
 * `IC_GetErrorMessage(pszMsg)`.
 * @par Bound-state test
 * Yes.
 * @retval 0 `IC_Write_4442` answered nonzero.
 * @retval -1 Unbound, or the driver answered 0.
 */
RCW_EXPORT int RCW_STDCALL rcw_writeopencard4442_local(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwIgnored4, char *pszMsg);

/**
 * @brief Presents the password of an SLE4442 card.
 *
 * @param dwArg1 Handed on unchanged as argument 1 of `IC_CheckPassword_4442` (the simulated driver: the password bytes, 3 bytes).
 * @param dwIgnored2 Never read.
 * @param[out] pszMsg Message buffer: @ref MSG_NOT_LOADED, or the driver's
 *        error text after a 0 answer (direct form). Untouched on success.
 *        Allocate 500 bytes.
 *
 * @par Backend entry points
 * `IC_CheckPassword_4442(dwArg1)` of the reader driver; after a 0 answer
 * `IC_GetErrorMessage(pszMsg)`.
 * @par Bound-state test
 * Yes.
 * @retval 0 `IC_CheckPassword_4442` answered nonzero.
 * @retval -1 Unbound, or the driver answered 0.
 */
RCW_EXPORT int RCW_STDCALL rcw_checkpasswordopencard4442_local(rcw_word dwArg1, rcw_word dwIgnored2, char *pszMsg);

/**
 * @brief Changes the password of an SLE4442 card.
 *
 * The driver's third argument is always 0, whatever @p dwIgnored3 holds.
 *
 * @param dwArg1 Handed on unchanged as argument 1 of `IC_ChangePassword_4442` (the simulated driver: the current password).
 * @param dwArg2 Handed on unchanged as argument 2 of `IC_ChangePassword_4442` (the simulated driver: the new password).
 * @param dwIgnored3 Never read.
 * @param[out] pszMsg Message buffer: @ref MSG_NOT_LOADED, or the driver's
 *        error text after a 0 answer (direct form). Untouched on success.
 *        Allocate 500 bytes.
 *
 * @par Backend entry points
 * `IC_ChangePassword_4442(dwArg1, dwArg2, 0)` of the reader driver; after a 0 answer
 * `IC_GetErrorMessage(pszMsg)`.
 * @par Bound-state test
 * Yes.
 * @retval 0 `IC_ChangePassword_4442` answered nonzero.
 * @retval -1 Unbound, or the driver answered 0.
 */
RCW_EXPORT int RCW_STDCALL rcw_changepasswordopencard4442_local(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwIgnored3, char *pszMsg);

/**
 * @brief Asks for the password attempts an SLE4442 card has left.
 *
 * @param dwArg1 Handed on unchanged as argument 1 of `IC_ErrorCount_4442` (the simulated driver: a pointer to an int for the count).
 * @param dwIgnored2 Never read.
 * @param[out] pszMsg Message buffer: @ref MSG_NOT_LOADED, or the driver's
 *        error text after a 0 answer (direct form). Untouched on success.
 *        Allocate 500 bytes.
 *
 * @par Backend entry points
 * `IC_ErrorCount_4442(dwArg1)` of the reader driver; after a 0 answer
 * `IC_GetErrorMessage(pszMsg)`.
 * @par Bound-state test
 * Yes.
 * @retval 0 `IC_ErrorCount_4442` answered nonzero.
 * @retval -1 Unbound, or the driver answered 0.
 */
RCW_EXPORT int RCW_STDCALL rcw_errorcountopencard4442_local(rcw_word dwArg1, rcw_word dwIgnored2, char *pszMsg);

/** @} */

/* ======================================================================== */
/**
 * @defgroup records Card-holder records
 * @brief Record queries by region and branch, raw stripe and PIN-pad reads,
 * and the bank-card number taken from the stripe.
 *
 * The five record queries test the region code (it must begin with "35",
 * @ref MSG_BAD_REGION) and the branch code (exactly 4 bytes, counted as
 * bytes, so two double-byte characters pass; @ref MSG_BRANCH_CODE_LENGTH),
 * hand their words to one card-service entry point with the message buffer
 * as its last argument, and return the service's own result: 0 success, any
 * other value the service's failure code, unchanged. After a failure the
 * reader driver's error text joins the message buffer in the **appending
 * form**: a buffer whose first byte is a blank is replaced by the driver's
 * text; any other buffer gets the text appended at its first NUL, so a
 * buffer that still holds an earlier message keeps it and grows by up to 499
 * bytes. Clear the message buffer (first byte NUL) before every call and size
 * it as @ref buffers says. A service result of -1 cannot be told from the
 * library's own -1 except by the text.
 *
 * The stripe and PIN-pad reads hand raw reads to the card service and fold
 * its yes-or-no answer into 0 or -1. rcw_MagicBankCard_ReadNo() reads the
 * stripe itself and gives the bank-card number, with return codes of its own.
 * @{
 */

/**
 * @brief Reads the number of the card in the reader from the card service.
 *
 * @param[in] pszRegionCode Region code, tested: it must begin with "35"
 *        (@ref MSG_BAD_REGION; a null pointer fails too). Handed whole as
 *        argument 1 of `SSSE_GetRCWCardnoExtend`.
 * @param[in] pszBranchCode Branch code, tested: exactly 4 bytes
 *        (@ref MSG_BRANCH_CODE_LENGTH; a null pointer fails too). Handed on
 *        as argument 2.
 * @param dwArg3 Handed on unchanged as argument 3 (the simulated service: a
 *        buffer for the card number).
 * @param dwArg4 Handed on unchanged as argument 4 (the simulated service:
 *        that buffer's size).
 * @param dwArg5 Handed on unchanged as argument 5 (the simulated service: a
 *        buffer for the card's region code).
 * @param dwArg6 Handed on unchanged as argument 6 (the simulated service:
 *        that buffer's size).
 * @param[in,out] pszMsg Message buffer, also argument 7 of the service, which
 *        may write its own text. A failed test writes its catalogue text; a
 *        failed query adds the reader driver's text in the appending form.
 *        Holds what the service left on success. Allocate the text it holds
 *        plus 500 bytes; clear it before the call (@ref buffers).
 *
 * @par Backend entry points
 * `SSSE_GetRCWCardnoExtend(pszRegionCode, pszBranchCode, dwArg3, dwArg4,
 * dwArg5, dwArg6, pszMsg)` of the card service; after a nonzero result
 * `IC_GetErrorMessage` of the reader driver into a 500-byte scratch.
 * @par Bound-state test
 * Yes.
 * @retval 0 The service answered 0.
 * @retval -1 Unbound or a failed test (or the service's own -1).
 * @return Otherwise the service's nonzero result, unchanged.
 */
RCW_EXPORT int RCW_STDCALL rcw_readopencardno_local(const char *pszRegionCode, const char *pszBranchCode,
                                                    rcw_word dwArg3, rcw_word dwArg4, rcw_word dwArg5,
                                                    rcw_word dwArg6, char *pszMsg);

/**
 * @brief Reads the identifier of the card in the reader from the card
 * service.
 *
 * Tests and result as rcw_readopencardno_local().
 *
 * @param[in] pszRegionCode Region code, tested: begins with "35"
 *        (@ref MSG_BAD_REGION). Handed whole as argument 1 of
 *        `SSSE_GetRCWCardIdentifierExtend`.
 * @param[in] pszBranchCode Branch code, tested: exactly 4 bytes
 *        (@ref MSG_BRANCH_CODE_LENGTH). Handed on as argument 2.
 * @param dwArg3 Handed on unchanged as argument 3 (the simulated service: a
 *        buffer for the identifier).
 * @param dwArg4 Handed on unchanged as argument 4 (its size).
 * @param dwArg5 Handed on unchanged as argument 5 (a buffer for the card
 *        number).
 * @param dwArg6 Handed on unchanged as argument 6 (its size).
 * @param dwArg7 Handed on unchanged as argument 7 (a pointer to an int for
 *        the card's status).
 * @param[in,out] pszMsg Message buffer, also argument 8 of the service;
 *        appending form after a failure. Allocate the text it holds plus 500
 *        bytes; clear it before the call.
 *
 * @par Backend entry points
 * `SSSE_GetRCWCardIdentifierExtend` (all eight parameters, in order); after
 * a nonzero result `IC_GetErrorMessage`.
 * @par Bound-state test
 * Yes.
 * @retval 0 The service answered 0.
 * @retval -1 Unbound or a failed test (or the service's own -1).
 * @return Otherwise the service's nonzero result, unchanged.
 */
RCW_EXPORT int RCW_STDCALL rcw_readopencardidentifier_local(const char *pszRegionCode, const char *pszBranchCode,
                                                            rcw_word dwArg3, rcw_word dwArg4, rcw_word dwArg5,
                                                            rcw_word dwArg6, rcw_word dwArg7, char *pszMsg);

/**
 * @brief Reads the card holder's record (name, sex, nation, birth date,
 * identity number, address, phone) from the card service.
 *
 * Tests and result as rcw_readopencardno_local(). The simulated service
 * takes seven pairs of a buffer and its size in parameters 3 to 16, in the
 * order name, sex, nation, birth date, identity number, address, phone.
 *
 * @param[in] pszRegionCode Region code, tested: begins with "35"
 *        (@ref MSG_BAD_REGION). Handed whole as argument 1 of
 *        `SSSE_GetRCWCardInfoExtend`.
 * @param[in] pszBranchCode Branch code, tested: exactly 4 bytes
 *        (@ref MSG_BRANCH_CODE_LENGTH). Handed on as argument 2.
 * @param dwArg3 Handed on unchanged as argument 3 (the simulated service:
 *        name buffer).
 * @param dwArg4 Handed on unchanged as argument 4 (its size).
 * @param dwArg5 Handed on unchanged as argument 5 (sex buffer).
 * @param dwArg6 Handed on unchanged as argument 6 (its size).
 * @param dwArg7 Handed on unchanged as argument 7 (nation buffer).
 * @param dwArg8 Handed on unchanged as argument 8 (its size).
 * @param dwArg9 Handed on unchanged as argument 9 (birth-date buffer).
 * @param dwArg10 Handed on unchanged as argument 10 (its size).
 * @param dwArg11 Handed on unchanged as argument 11 (identity-number
 *        buffer).
 * @param dwArg12 Handed on unchanged as argument 12 (its size).
 * @param dwArg13 Handed on unchanged as argument 13 (address buffer).
 * @param dwArg14 Handed on unchanged as argument 14 (its size).
 * @param dwArg15 Handed on unchanged as argument 15 (phone buffer).
 * @param dwArg16 Handed on unchanged as argument 16 (its size).
 * @param[in,out] pszMsg Message buffer, also argument 17 of the service;
 *        appending form after a failure. Allocate the text it holds plus 500
 *        bytes; clear it before the call.
 *
 * @par Backend entry points
 * `SSSE_GetRCWCardInfoExtend` (all seventeen parameters, in order); after a
 * nonzero result `IC_GetErrorMessage`.
 * @par Bound-state test
 * Yes.
 * @retval 0 The service answered 0.
 * @retval -1 Unbound or a failed test (or the service's own -1).
 * @return Otherwise the service's nonzero result, unchanged.
 */
RCW_EXPORT int RCW_STDCALL rcw_readopencardinfo_local(const char *pszRegionCode, const char *pszBranchCode,
                                                      rcw_word dwArg3, rcw_word dwArg4, rcw_word dwArg5,
                                                      rcw_word dwArg6, rcw_word dwArg7, rcw_word dwArg8,
                                                      rcw_word dwArg9, rcw_word dwArg10, rcw_word dwArg11,
                                                      rcw_word dwArg12, rcw_word dwArg13, rcw_word dwArg14,
                                                      rcw_word dwArg15, rcw_word dwArg16, char *pszMsg);

/**
 * @brief Reads the card's basic information from the card service.
 *
 * Tests and result as rcw_readopencardno_local(), but the branch code is only
 * tested and the service receives the region code followed by parameters 4
 * to 20 (18 arguments). The simulated service takes eight pairs of a buffer
 * and its size in parameters 4 to 19: card number, identifier, name, sex,
 * identity number, issue date, valid-until date, card version.
 *
 * @param[in] pszRegionCode Region code, tested: begins with "35"
 *        (@ref MSG_BAD_REGION). Handed whole as argument 1 of
 *        `SSSE_GetCardBasInfo`.
 * @param[in] pszBranchCode Branch code, tested only: exactly 4 bytes
 *        (@ref MSG_BRANCH_CODE_LENGTH). Not handed on.
 * @param dwIgnored3 Never read.
 * @param dwArg4 Handed on unchanged as argument 2.
 * @param dwArg5 Handed on unchanged as argument 3.
 * @param dwArg6 Handed on unchanged as argument 4.
 * @param dwArg7 Handed on unchanged as argument 5.
 * @param dwArg8 Handed on unchanged as argument 6.
 * @param dwArg9 Handed on unchanged as argument 7.
 * @param dwArg10 Handed on unchanged as argument 8.
 * @param dwArg11 Handed on unchanged as argument 9.
 * @param dwArg12 Handed on unchanged as argument 10.
 * @param dwArg13 Handed on unchanged as argument 11.
 * @param dwArg14 Handed on unchanged as argument 12.
 * @param dwArg15 Handed on unchanged as argument 13.
 * @param dwArg16 Handed on unchanged as argument 14.
 * @param dwArg17 Handed on unchanged as argument 15.
 * @param dwArg18 Handed on unchanged as argument 16.
 * @param dwArg19 Handed on unchanged as argument 17.
 * @param[in,out] pszMsg Message buffer, also argument 18 of the service;
 *        appending form after a failure. Allocate the text it holds plus 500
 *        bytes; clear it before the call.
 *
 * @par Backend entry points
 * `SSSE_GetCardBasInfo(pszRegionCode, dwArg4, ..., dwArg19, pszMsg)`; after
 * a nonzero result `IC_GetErrorMessage`.
 * @par Bound-state test
 * Yes.
 * @retval 0 The service answered 0.
 * @retval -1 Unbound or a failed test (or the service's own -1).
 * @return Otherwise the service's nonzero result, unchanged.
 */
RCW_EXPORT int RCW_STDCALL rcw_readopencardbasinfo_local(
    const char *pszRegionCode, const char *pszBranchCode, rcw_word dwIgnored3, rcw_word dwArg4, rcw_word dwArg5,
    rcw_word dwArg6, rcw_word dwArg7, rcw_word dwArg8, rcw_word dwArg9, rcw_word dwArg10, rcw_word dwArg11,
    rcw_word dwArg12, rcw_word dwArg13, rcw_word dwArg14, rcw_word dwArg15, rcw_word dwArg16, rcw_word dwArg17,
    rcw_word dwArg18, rcw_word dwArg19, char *pszMsg);

/**
 * @brief Reads the card holder's masked name from the card service.
 *
 * Tests and result as rcw_readopencardno_local(), but the branch code is only
 * tested and the service receives the region code followed by parameters 4
 * to 6.
 *
 * @param[in] pszRegionCode Region code, tested: begins with "35"
 *        (@ref MSG_BAD_REGION). Handed whole as argument 1 of
 *        `SSSE_GetRCWCardObscureName`.
 * @param[in] pszBranchCode Branch code, tested only: exactly 4 bytes
 *        (@ref MSG_BRANCH_CODE_LENGTH). Not handed on.
 * @param dwIgnored3 Never read.
 * @param dwArg4 Handed on unchanged as argument 2 (the simulated service: a
 *        buffer for the name, every character after the first shown as `*`).
 * @param dwArg5 Handed on unchanged as argument 3 (its size).
 * @param[in,out] pszMsg Message buffer, also argument 4 of the service;
 *        appending form after a failure. Allocate the text it holds plus 500
 *        bytes; clear it before the call.
 *
 * @par Backend entry points
 * `SSSE_GetRCWCardObscureName(pszRegionCode, dwArg4, dwArg5, pszMsg)`; after
 * a nonzero result `IC_GetErrorMessage`.
 * @par Bound-state test
 * Yes.
 * @retval 0 The service answered 0.
 * @retval -1 Unbound or a failed test (or the service's own -1).
 * @return Otherwise the service's nonzero result, unchanged.
 */
RCW_EXPORT int RCW_STDCALL rcw_readopencardobscurename_local(const char *pszRegionCode, const char *pszBranchCode,
                                                             rcw_word dwIgnored3, rcw_word dwArg4, rcw_word dwArg5,
                                                             char *pszMsg);

/**
 * @brief Reads the magnetic stripe raw, tracks 2 and 3, through the card
 * service.
 *
 * The data is not interpreted; for the bank-card number use
 * rcw_MagicBankCard_ReadNo().
 *
 * @param dwIgnored1 Never read.
 * @param dwIgnored2 Never read.
 * @param dwIgnored3 Never read.
 * @param iTimeOut Time-out, clamped: 1 to 99 go on unchanged, every other
 *        value (0, negative, 100 or more) as 20. Argument 1 of
 *        `SSSE_MagcardRead`; its unit is the service's.
 * @param dwArg5 Handed on unchanged as argument 2: the track-2 text buffer
 *        (100 bytes suffice). The library neither clears nor reads it.
 * @param dwArg6 Handed on unchanged as argument 3: a pointer to a one-byte
 *        value.
 * @param dwArg7 Handed on unchanged as argument 4: the track-3 text buffer
 *        (128 bytes suffice).
 * @param dwArg8 Handed on unchanged as argument 5: a pointer to a one-byte
 *        value.
 * @param dwIgnored9 Never read.
 * @param[out] pszMsg Message buffer: @ref MSG_NOT_LOADED, or after a 0
 *        answer the reader driver's error text (direct form; it may be
 *        empty). Untouched on success. Allocate 500 bytes.
 *
 * @par Backend entry points
 * `SSSE_MagcardRead(clamped iTimeOut, dwArg5, dwArg6, dwArg7, dwArg8)` of the
 * card service; after a 0 answer `IC_GetErrorMessage(pszMsg)`.
 * @par Bound-state test
 * Yes.
 * @retval 0 The service answered nonzero (negative values included).
 * @retval -1 Unbound, or the service answered 0.
 */
RCW_EXPORT int RCW_STDCALL rcw_readmagicopencard_local(rcw_word dwIgnored1, rcw_word dwIgnored2,
                                                       rcw_word dwIgnored3, int iTimeOut, rcw_word dwArg5,
                                                       rcw_word dwArg6, rcw_word dwArg7, rcw_word dwArg8,
                                                       rcw_word dwIgnored9, char *pszMsg);

/**
 * @brief Reads the magnetic stripe raw in the extended form through the card
 * service.
 *
 * @param dwIgnored1 Never read.
 * @param dwIgnored2 Never read.
 * @param dwIgnored3 Never read.
 * @param iTimeOut Time-out, clamped as in rcw_readmagicopencard_local():
 *        1 to 99 unchanged, anything else 20. Argument 1 of
 *        `SSSE_MagcardReadExtend`.
 * @param dwArg5 Handed on unchanged as argument 2 (the simulated service:
 *        track-1 buffer).
 * @param dwArg6 Handed on unchanged as argument 3 (its size).
 * @param dwArg7 Handed on unchanged as argument 4 (track-2 buffer).
 * @param dwArg8 Handed on unchanged as argument 5 (its size).
 * @param dwArg9 Handed on unchanged as argument 6 (track-3 buffer).
 * @param dwArg10 Handed on unchanged as argument 7 (its size).
 * @param dwIgnored11 Never read.
 * @param[out] pszMsg Message buffer: @ref MSG_NOT_LOADED, or after a 0
 *        answer the reader driver's error text (direct form). Untouched on
 *        success. Allocate 500 bytes.
 *
 * @par Backend entry points
 * `SSSE_MagcardReadExtend(clamped iTimeOut, dwArg5, ..., dwArg10)`; after a
 * 0 answer `IC_GetErrorMessage(pszMsg)`.
 * @par Bound-state test
 * Yes.
 * @retval 0 The service answered nonzero.
 * @retval -1 Unbound, or the service answered 0.
 */
RCW_EXPORT int RCW_STDCALL rcw_readmagicextendopencard_local(rcw_word dwIgnored1, rcw_word dwIgnored2,
                                                             rcw_word dwIgnored3, int iTimeOut, rcw_word dwArg5,
                                                             rcw_word dwArg6, rcw_word dwArg7, rcw_word dwArg8,
                                                             rcw_word dwArg9, rcw_word dwArg10,
                                                             rcw_word dwIgnored11, char *pszMsg);

/**
 * @brief Takes a PIN keyed on the PIN pad, through the card service.
 *
 * @param dwIgnored1 Never read.
 * @param dwIgnored2 Never read.
 * @param dwIgnored3 Never read.
 * @param dwArg4 Handed on unchanged as argument 1 of `SSSE_PinpadRead`, with
 *        no clamp (the simulated service: the number of digits, 1 to 12).
 * @param dwArg5 Handed on unchanged as argument 2 (the simulated service: a
 *        buffer of that many bytes plus one for the PIN).
 * @param dwIgnored6 Never read.
 * @param[out] pszMsg Message buffer: @ref MSG_NOT_LOADED, or after a 0
 *        answer the reader driver's error text (direct form), replaced by
 *        @ref MSG_PIN_TIMEOUT_OR_LENGTH when it is empty. Untouched on
 *        success. Allocate 500 bytes.
 *
 * @par Backend entry points
 * `SSSE_PinpadRead(dwArg4, dwArg5)`; after a 0 answer
 * `IC_GetErrorMessage(pszMsg)`.
 * @par Bound-state test
 * Yes.
 * @retval 0 The service answered nonzero.
 * @retval -1 Unbound, or the service answered 0.
 */
RCW_EXPORT int RCW_STDCALL rcw_readopenpinpad_local(rcw_word dwIgnored1, rcw_word dwIgnored2, rcw_word dwIgnored3,
                                                    rcw_word dwArg4, rcw_word dwArg5, rcw_word dwIgnored6,
                                                    char *pszMsg);

/**
 * @brief Reads a bank card's stripe and gives its number, from track 2 or,
 * when track 2 is empty, from track 3.
 *
 * The library owns the track buffers (100 and 128 bytes, zero-filled) and
 * parses them. Track 2 (when it has text) alone decides: the number is its
 * text before the first "=", without a leading ";". Otherwise track 3 must
 * have an "=" and show "9" as its second character, or "9" as both its first
 * and third; the number then starts at offset 3 after a leading ";" or at
 * offset 2 otherwise, and ends at the "=" (or at the end of the text when the
 * "=" lies before that start).
 *
 * @param iTimeOut Time-out, clamped: 0 and values of 100 or more go on as
 *        20, 1 to 99 and every negative value unchanged (unlike the raw
 *        stripe reads). Argument 1 of `SSSE_MagcardRead`.
 * @param[out] pszBankCardNo Receives the number and its NUL on success (at
 *        most 127 bytes: allocate 128). Untouched otherwise; a null pointer
 *        receives nothing.
 * @param[out] pszMsg Receives one of four catalogue texts on failure:
 *        @ref MSG_STRIPE_READ_FAILED, @ref MSG_STRIPE_NO_DATA,
 *        @ref MSG_TRACK2_NOT_BANK_CARD, @ref MSG_TRACK3_NOT_BANK_CARD
 *        (at most 46 bytes). Untouched on success. The reader driver's text is
 *        never fetched.
 *
 * @par Backend entry point
 * `SSSE_MagcardRead(clamped iTimeOut, track-2 buffer, pointer to a byte,
 * track-3 buffer, pointer to a byte)` of the card service.
 * @par Bound-state test
 * None (an unbound library on Linux answers as a failed read: -1 with
 * @ref MSG_STRIPE_READ_FAILED).
 * @retval 0 The number is in @p pszBankCardNo (it may be empty when the
 *         track begins with "=").
 * @retval -1 The service answered 0 (@ref MSG_STRIPE_READ_FAILED).
 * @retval -2 Both tracks empty (@ref MSG_STRIPE_NO_DATA).
 * @retval -3 Not a bank card: track 2 has no "=" (@ref MSG_TRACK2_NOT_BANK_CARD),
 *         or track 2 is empty and track 3 fails its test
 *         (@ref MSG_TRACK3_NOT_BANK_CARD). A host that keeps only the low
 *         byte sees 0, 255, 254 and 253.
 */
RCW_EXPORT int RCW_STDCALL rcw_MagicBankCard_ReadNo(int iTimeOut, char *pszBankCardNo, char *pszMsg);

/** @} */
/* ======================================================================== */
/**
 * @defgroup peripherals Reader peripherals
 * @brief The external PIN keyboard, the code scanner and the identity-card
 * reader.
 *
 * These exports (all but HNQ_ReadopenIDcard()) form the peripheral family:
 * no bound-state test; the reader driver's code is returned unchanged in
 * every case; the message buffer is never handed to the driver (except by
 * rcw_IDCard_Read_New2018()) and receives, by plain overwrite from its first
 * byte, the catalogue text the export's code table gives the code, or nothing
 * (success leaves it as it was, byte for byte); the driver's own error text
 * is never fetched. An unbound library on Linux answers -1 without calling
 * the driver, and writes the text its table gives -1.
 * @{
 */

/**
 * @brief Takes a PIN from the external keyboard.
 *
 * Code table of the PIN entry (shared with rcw_KeyBoard_InputKeyAgain()):
 * 0 nothing; -1 @ref MSG_KEYBOARD_UNAVAILABLE; -2 @ref MSG_KEY_BUFFER_SMALL;
 * -3 @ref MSG_INPUT_TIMEOUT; any other code @ref MSG_UNKNOWN_ERROR.
 *
 * @param dwArg1 Handed on unchanged as argument 1 of
 *        `EXTDEV_KeyBoard_InputKey` (the simulated driver: a buffer for the
 *        keys).
 * @param dwArg2 Handed on unchanged as argument 2 (its capacity,
 *        `uiRetBufLen`, which must be larger than the keys).
 * @param dwArg3 Handed on unchanged as argument 3 (a time-out in seconds).
 * @param dwArg4 Handed on unchanged as argument 4 (a pointer to an int for
 *        the number of keys).
 * @param[out] pszMsg Message buffer, never handed to the driver: the text of
 *        the code table, or untouched for 0. Allocate 68 bytes.
 *
 * @par Backend entry point
 * `EXTDEV_KeyBoard_InputKey(dwArg1, dwArg2, dwArg3, dwArg4)` of the reader
 * driver.
 * @par Bound-state test
 * None.
 * @return The driver's code, unchanged: 0 success, -1 to -3 and others as
 *         in the code table.
 */
RCW_EXPORT int RCW_STDCALL rcw_KeyBoard_InputKey(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwArg4,
                                                 char *pszMsg);

/**
 * @brief Takes the PIN a second time from the external keyboard.
 *
 * Code table of the PIN entry, as rcw_KeyBoard_InputKey(): 0 nothing; -1
 * @ref MSG_KEYBOARD_UNAVAILABLE; -2 @ref MSG_KEY_BUFFER_SMALL; -3
 * @ref MSG_INPUT_TIMEOUT; any other code @ref MSG_UNKNOWN_ERROR.
 *
 * @param dwArg1 Handed on unchanged as argument 1 of
 *        `EXTDEV_KeyBoard_InputKeyAgain` (the simulated driver: a buffer for
 *        the keys).
 * @param dwArg2 Handed on unchanged as argument 2 (its capacity,
 *        `uiRetBufLen`).
 * @param dwArg3 Handed on unchanged as argument 3 (a time-out in seconds).
 * @param dwArg4 Handed on unchanged as argument 4 (a pointer to an int for
 *        the number of keys).
 * @param[out] pszMsg Message buffer, never handed to the driver. Allocate 68
 *        bytes.
 *
 * @par Backend entry point
 * `EXTDEV_KeyBoard_InputKeyAgain(dwArg1, dwArg2, dwArg3, dwArg4)`.
 * @par Bound-state test
 * None.
 * @return The driver's code, unchanged.
 */
RCW_EXPORT int RCW_STDCALL rcw_KeyBoard_InputKeyAgain(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3,
                                                      rcw_word dwArg4, char *pszMsg);

/**
 * @brief Takes the old PIN of a PIN change from the external keyboard.
 *
 * Code table of the PIN change (shared with rcw_KeyBoard_InputNewKey() and
 * rcw_KeyBoard_InputKeyAgain2()): 0 nothing; -1
 * @ref MSG_KEYBOARD_UNAVAILABLE_OR_TIMEOUT; -2 @ref MSG_KEY_BUFFER_SMALL; -3
 * @ref MSG_KEYBOARD_DATA_ERROR; -4 @ref MSG_TOO_MANY_CLEARS; any other code
 * @ref MSG_UNKNOWN_ERROR. The same codes mean other things than in the PIN
 * entry.
 *
 * @param dwArg1 Handed on unchanged as argument 1 of
 *        `EXTDEV_KeyBoard_InputOldKey` (the simulated driver: a buffer for
 *        the keys).
 * @param dwArg2 Handed on unchanged as argument 2 (its capacity,
 *        `uiRetBufLen`).
 * @param dwArg3 Handed on unchanged as argument 3 (a time-out in seconds).
 * @param dwArg4 Handed on unchanged as argument 4 (a pointer to an int for
 *        the number of keys).
 * @param[out] pszMsg Message buffer, never handed to the driver. Allocate 68
 *        bytes.
 *
 * @par Backend entry point
 * `EXTDEV_KeyBoard_InputOldKey(dwArg1, dwArg2, dwArg3, dwArg4)`.
 * @par Bound-state test
 * None.
 * @return The driver's code, unchanged.
 */
RCW_EXPORT int RCW_STDCALL rcw_KeyBoard_InputOldKey(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3,
                                                    rcw_word dwArg4, char *pszMsg);

/**
 * @brief Takes the new PIN of a PIN change from the external keyboard.
 *
 * Code table of the PIN change, as rcw_KeyBoard_InputOldKey(): 0 nothing; -1
 * @ref MSG_KEYBOARD_UNAVAILABLE_OR_TIMEOUT; -2 @ref MSG_KEY_BUFFER_SMALL; -3
 * @ref MSG_KEYBOARD_DATA_ERROR; -4 @ref MSG_TOO_MANY_CLEARS; any other code
 * @ref MSG_UNKNOWN_ERROR.
 *
 * @param dwArg1 Handed on unchanged as argument 1 of
 *        `EXTDEV_KeyBoard_InputNewKey` (the simulated driver: a buffer for
 *        the keys).
 * @param dwArg2 Handed on unchanged as argument 2 (its capacity,
 *        `uiRetBufLen`).
 * @param dwArg3 Handed on unchanged as argument 3 (a time-out in seconds).
 * @param dwArg4 Handed on unchanged as argument 4 (a pointer to an int for
 *        the number of keys).
 * @param[out] pszMsg Message buffer, never handed to the driver. Allocate 68
 *        bytes.
 *
 * @par Backend entry point
 * `EXTDEV_KeyBoard_InputNewKey(dwArg1, dwArg2, dwArg3, dwArg4)`.
 * @par Bound-state test
 * None.
 * @return The driver's code, unchanged.
 */
RCW_EXPORT int RCW_STDCALL rcw_KeyBoard_InputNewKey(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3,
                                                    rcw_word dwArg4, char *pszMsg);

/**
 * @brief Takes the new PIN of a PIN change a second time from the external
 * keyboard.
 *
 * Code table of the PIN change, as rcw_KeyBoard_InputOldKey(): 0 nothing; -1
 * @ref MSG_KEYBOARD_UNAVAILABLE_OR_TIMEOUT; -2 @ref MSG_KEY_BUFFER_SMALL; -3
 * @ref MSG_KEYBOARD_DATA_ERROR; -4 @ref MSG_TOO_MANY_CLEARS; any other code
 * @ref MSG_UNKNOWN_ERROR.
 *
 * @param dwArg1 Handed on unchanged as argument 1 of
 *        `EXTDEV_KeyBoard_InputKeyAgain2` (the simulated driver: a buffer for
 *        the keys).
 * @param dwArg2 Handed on unchanged as argument 2 (its capacity,
 *        `uiRetBufLen`).
 * @param dwArg3 Handed on unchanged as argument 3 (a time-out in seconds).
 * @param dwArg4 Handed on unchanged as argument 4 (a pointer to an int for
 *        the number of keys).
 * @param[out] pszMsg Message buffer, never handed to the driver. Allocate 68
 *        bytes.
 *
 * @par Backend entry point
 * `EXTDEV_KeyBoard_InputKeyAgain2(dwArg1, dwArg2, dwArg3, dwArg4)`.
 * @par Bound-state test
 * None.
 * @return The driver's code, unchanged.
 */
RCW_EXPORT int RCW_STDCALL rcw_KeyBoard_InputKeyAgain2(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3,
                                                       rcw_word dwArg4, char *pszMsg);

/**
 * @brief Tells the external keyboard that the PIN change succeeded.
 *
 * Code table: 0 nothing; any other code
 * @ref MSG_KEYBOARD_UNAVAILABLE_ASCII (the variant with a half-width "!"
 * and a trailing blank).
 *
 * @param[out] pszMsg Message buffer, never handed to the driver. Allocate 41
 *        bytes.
 *
 * @par Backend entry point
 * `EXTDEV_KeyBoard_ModifySucess()` of the reader driver, with no arguments.
 * @par Bound-state test
 * None.
 * @return The driver's code, unchanged: 0 success.
 */
RCW_EXPORT int RCW_STDCALL rcw_KeyBoard_ModifySucess(char *pszMsg);

/**
 * @brief Scans a code with the reader's code scanner.
 *
 * Code table: -1 @ref MSG_SCAN_UNSUPPORTED; -2 @ref MSG_READER_NOT_OPEN; -3
 * @ref MSG_SCAN_TIMEOUT; -4 @ref MSG_SCAN_BUFFER_SMALL; -5
 * @ref MSG_UNKNOWN_ERROR; every other code, 0 included, writes nothing.
 *
 * @param dwArg1 Handed on unchanged as argument 1 of `DEV_ECard_Read` (the
 *        simulated driver: a buffer for the code).
 * @param dwArg2 Handed on unchanged as argument 2 (its capacity,
 *        `uiRetBufLen`, which must be larger than the code).
 * @param dwArg3 Handed on unchanged as argument 3 (a time-out in seconds).
 * @param dwArg4 Handed on unchanged as argument 4 (a pointer to an int for
 *        the code's length).
 * @param[out] pszMsg Message buffer, never handed to the driver. Allocate 60
 *        bytes.
 *
 * @par Backend entry point
 * `DEV_ECard_Read(dwArg1, dwArg2, dwArg3, dwArg4)` of the reader driver.
 * @par Bound-state test
 * None.
 * @return The driver's code, unchanged: 0 success.
 */
RCW_EXPORT int RCW_STDCALL rcw_ReadECard(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwArg4,
                                         char *pszMsg);

/**
 * @brief Switches the scanner's automatic scanning.
 *
 * Code table: -1 @ref MSG_SCAN_UNSUPPORTED; -2 @ref MSG_READER_NOT_OPEN; -3
 * @ref MSG_BAD_PARAMETER_VALUE; -4 @ref MSG_DRIVER_FAILED; -5
 * @ref MSG_UNKNOWN_ERROR; every other code, 0 included, writes nothing.
 *
 * @param iAutoRead The setting, handed on unchanged as the only argument of
 *        `DEV_ECard_SetAutoRead`; the driver decides which values are legal
 *        (the simulated driver: 0 off, 1 on, -3 for anything else).
 * @param[out] pszMsg Message buffer, never handed to the driver. Allocate 43
 *        bytes.
 *
 * @par Backend entry point
 * `DEV_ECard_SetAutoRead(iAutoRead)` of the reader driver.
 * @par Bound-state test
 * None.
 * @return The driver's code, unchanged: 0 success.
 */
RCW_EXPORT int RCW_STDCALL rcw_SetECardAutoRead(int iAutoRead, char *pszMsg);

/**
 * @brief Sets the interval of automatic scanning.
 *
 * Code table: 0 nothing; -1 @ref MSG_SCAN_UNSUPPORTED; -2
 * @ref MSG_READER_NOT_OPEN; -3 @ref MSG_SCAN_INTERVAL_RANGE; -4
 * @ref MSG_COMMAND_FAILED; every other code @ref MSG_UNKNOWN_ERROR.
 *
 * @param iInterval The interval, handed on unchanged as the only argument of
 *        `DEV_ECard_AutoReadTime`. The driver enforces 0 to 9999 and answers
 *        -3 outside it; the library compares nothing.
 * @param[out] pszMsg Message buffer, never handed to the driver. Allocate 41
 *        bytes.
 *
 * @par Backend entry point
 * `DEV_ECard_AutoReadTime(iInterval)` of the reader driver.
 * @par Bound-state test
 * None.
 * @return The driver's code, unchanged: 0 success.
 */
RCW_EXPORT int RCW_STDCALL rcw_ECard_AutoReadTime(int iInterval, char *pszMsg);

/**
 * @brief Reads the resident identity card.
 *
 * The message buffer is the driver's fourth argument. Code table, applied
 * after the call: -1 @ref MSG_IDCARD_UNSUPPORTED; -2
 * @ref MSG_READER_NOT_OPEN; -3 @ref MSG_DRIVER_FAILED only when the buffer
 * is empty after the call (a text the driver, or the caller, left there
 * stays); -4 @ref MSG_UNKNOWN_ERROR; every other code, 0 included, leaves
 * what the driver wrote.
 *
 * @param dwArg1 Handed on unchanged as argument 1 of
 *        `DEV_IDCard_Read_New2018` (the simulated driver: a buffer for the
 *        card's fields joined by "|").
 * @param dwArg2 Handed on unchanged as argument 2 (its size).
 * @param dwArg3 Handed on unchanged as argument 3 (a pointer to an int for
 *        the length).
 * @param[in,out] pszMsg Message buffer, handed on as argument 4; the driver
 *        may write into it. Allocate 43 bytes plus whatever the driver needs
 *        (500 bytes do for the simulated one); clear it before the call.
 *
 * @par Backend entry point
 * `DEV_IDCard_Read_New2018(dwArg1, dwArg2, dwArg3, pszMsg)` of the reader
 * driver.
 * @par Bound-state test
 * None.
 * @return The driver's code, unchanged: 0 success.
 */
RCW_EXPORT int RCW_STDCALL rcw_IDCard_Read_New2018(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, char *pszMsg);

/**
 * @brief Reads the resident identity card into nine fields: a bare
 * pass-through.
 *
 * Not of the peripheral family: it makes the bound-state test, and after the
 * call it maps no code and writes nothing.
 *
 * @param dwArg1 Handed on unchanged as argument 1 of `IDCard_ReadInfo` (the
 *        simulated driver: name, an area of 32 bytes).
 * @param dwArg2 Handed on unchanged as argument 2 (sex, 4 bytes).
 * @param dwArg3 Handed on unchanged as argument 3 (nation, 20 bytes).
 * @param dwArg4 Handed on unchanged as argument 4 (birth date, 9 bytes).
 * @param dwArg5 Handed on unchanged as argument 5 (address, 72 bytes).
 * @param dwArg6 Handed on unchanged as argument 6 (identity number, 19
 *        bytes).
 * @param dwArg7 Handed on unchanged as argument 7 (issuer, 32 bytes).
 * @param dwArg8 Handed on unchanged as argument 8 (valid from, 9 bytes).
 * @param dwArg9 Handed on unchanged as argument 9 (valid to, 9 bytes).
 * @param[in,out] pszMsg Message buffer, handed on as argument 10; the library
 *        writes only @ref MSG_NOT_LOADED into it. Allocate 49 bytes plus
 *        whatever the driver needs.
 *
 * @par Backend entry point
 * `IDCard_ReadInfo(dwArg1, ..., dwArg9, pszMsg)` of the reader driver.
 * @par Bound-state test
 * Yes.
 * @retval -1 Unbound (or the driver's own -1).
 * @return Otherwise the driver's result, unchanged.
 */
RCW_EXPORT int RCW_STDCALL HNQ_ReadopenIDcard(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwArg4,
                                              rcw_word dwArg5, rcw_word dwArg6, rcw_word dwArg7, rcw_word dwArg8,
                                              rcw_word dwArg9, char *pszMsg);

/** @} */
/* ======================================================================== */
/**
 * @defgroup finance Financial and account services
 * @brief The card's financial application, authorisation and binding
 * information, and plain pass-through queries of the card service.
 *
 * The four financial exports hand every parameter, the message buffer last,
 * to one card-service entry point and return its result unchanged (0
 * success). After a failure the reader driver's error text reaches the
 * message buffer in the **replacing form**: only a buffer whose first byte is
 * a blank (0x20) is replaced by it; any other buffer keeps what it held (the
 * service's own text, or an earlier message), and nothing is appended. So put
 * a single blank into the message buffer before the call when you want the
 * driver's text after a failure, and never read a stale buffer as this
 * call's message.
 *
 * The authorisation queries pack the branch code and never fetch the
 * driver's text. rcw_GetBindInfo() deciphers two fields with `DesAlgo`. The
 * three pass-through queries have no bound-state test and no message buffer.
 * @{
 */

/**
 * @brief Reads the information of the card's financial application (account,
 * balance, log size).
 *
 * @param dwArg1 Handed on unchanged as argument 1 of `SSSE_ICGetInfo` (the
 *        simulated service: a buffer for the account).
 * @param dwArg2 Handed on unchanged as argument 2 (its size).
 * @param dwArg3 Handed on unchanged as argument 3 (a pointer to an int for
 *        the balance in fen).
 * @param dwArg4 Handed on unchanged as argument 4 (a pointer to an int for
 *        the number of log entries).
 * @param[in,out] pszMsg Message buffer, argument 5 of the service, which may
 *        write its own text; replacing form after a failure. Allocate 500
 *        bytes and whatever the service writes.
 *
 * @par Backend entry points
 * `SSSE_ICGetInfo(dwArg1, dwArg2, dwArg3, dwArg4, pszMsg)` of the card
 * service; after a nonzero result `IC_GetErrorMessage` of the reader driver
 * into a 500-byte scratch.
 * @par Bound-state test
 * Yes.
 * @retval 0 The service answered 0.
 * @retval -1 Unbound (or the service's own -1).
 * @return Otherwise the service's nonzero result, unchanged.
 */
RCW_EXPORT int RCW_STDCALL RCW_ICGetInfo(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwArg4,
                                         char *pszMsg);

/**
 * @brief Makes a purchase with the card's financial application.
 *
 * The simulated service lowers the balance and logs the purchase (type 06).
 *
 * @param dwArg1 Handed on unchanged as argument 1 of `SSSE_ICPurchase` (the
 *        simulated service: the amount in fen).
 * @param dwArg2 Handed on unchanged as argument 2 (the terminal, a text).
 * @param dwArg3 Handed on unchanged as argument 3 (the time,
 *        YYYYMMDDhhmmss, a text).
 * @param dwArg4 Handed on unchanged as argument 4 (the PIN, a text).
 * @param dwArg5 Handed on unchanged as argument 5 (a pointer to an int for
 *        the balance after).
 * @param dwArg6 Handed on unchanged as argument 6 (a buffer for the serial).
 * @param dwArg7 Handed on unchanged as argument 7 (its size).
 * @param dwArg8 Handed on unchanged as argument 8 (a buffer for the check
 *        value).
 * @param dwArg9 Handed on unchanged as argument 9 (its size).
 * @param dwArg10 Handed on unchanged as argument 10 (not read by the
 *        simulated service).
 * @param dwArg11 Handed on unchanged as argument 11 (not read by the
 *        simulated service).
 * @param[in,out] pszMsg Message buffer, argument 12 of the service;
 *        replacing form after a failure. Allocate 500 bytes and whatever the
 *        service writes.
 *
 * @par Backend entry points
 * `SSSE_ICPurchase` (all twelve parameters, in order); after a nonzero result
 * `IC_GetErrorMessage`.
 * @par Bound-state test
 * Yes.
 * @retval 0 The service answered 0.
 * @retval -1 Unbound (or the service's own -1).
 * @return Otherwise the service's nonzero result, unchanged.
 */
RCW_EXPORT int RCW_STDCALL RCW_ICPurchase(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwArg4,
                                          rcw_word dwArg5, rcw_word dwArg6, rcw_word dwArg7, rcw_word dwArg8,
                                          rcw_word dwArg9, rcw_word dwArg10, rcw_word dwArg11, char *pszMsg);

/**
 * @brief Makes a purchase through the service's second purchase entry point.
 *
 * Exactly RCW_ICPurchase() but for the entry point it reaches (the simulated
 * service logs type 09).
 *
 * @param dwArg1 Handed on unchanged as argument 1 of `SSSE_ICPurchaseCS` (the
 *        simulated service: the amount in fen).
 * @param dwArg2 Handed on unchanged as argument 2 (the terminal).
 * @param dwArg3 Handed on unchanged as argument 3 (the time).
 * @param dwArg4 Handed on unchanged as argument 4 (the PIN).
 * @param dwArg5 Handed on unchanged as argument 5 (a pointer to an int for
 *        the balance after).
 * @param dwArg6 Handed on unchanged as argument 6 (a buffer for the serial).
 * @param dwArg7 Handed on unchanged as argument 7 (its size).
 * @param dwArg8 Handed on unchanged as argument 8 (a buffer for the check
 *        value).
 * @param dwArg9 Handed on unchanged as argument 9 (its size).
 * @param dwArg10 Handed on unchanged as argument 10.
 * @param dwArg11 Handed on unchanged as argument 11.
 * @param[in,out] pszMsg Message buffer, argument 12 of the service;
 *        replacing form after a failure. Allocate 500 bytes and whatever the
 *        service writes.
 *
 * @par Backend entry points
 * `SSSE_ICPurchaseCS` (all twelve parameters, in order); after a nonzero
 * result `IC_GetErrorMessage`.
 * @par Bound-state test
 * Yes.
 * @retval 0 The service answered 0.
 * @retval -1 Unbound (or the service's own -1).
 * @return Otherwise the service's nonzero result, unchanged.
 */
RCW_EXPORT int RCW_STDCALL RCW_ICPurchaseCS(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, rcw_word dwArg4,
                                            rcw_word dwArg5, rcw_word dwArg6, rcw_word dwArg7, rcw_word dwArg8,
                                            rcw_word dwArg9, rcw_word dwArg10, rcw_word dwArg11, char *pszMsg);

/**
 * @brief Reads the transaction log of the card's financial application.
 *
 * @param dwArg1 Handed on unchanged as argument 1 of `SSSE_ICTransLog` (the
 *        simulated service: a buffer for the log, one line per entry).
 * @param dwArg2 Handed on unchanged as argument 2 (its size).
 * @param dwArg3 Handed on unchanged as argument 3 (a pointer to an int for
 *        the number of entries).
 * @param[in,out] pszMsg Message buffer, argument 4 of the service; replacing
 *        form after a failure. Allocate 500 bytes and whatever the service
 *        writes.
 *
 * @par Backend entry points
 * `SSSE_ICTransLog(dwArg1, dwArg2, dwArg3, pszMsg)`; after a nonzero result
 * `IC_GetErrorMessage`.
 * @par Bound-state test
 * Yes.
 * @retval 0 The service answered 0.
 * @retval -1 Unbound (or the service's own -1).
 * @return Otherwise the service's nonzero result, unchanged.
 */
RCW_EXPORT int RCW_STDCALL RCW_ICTransLog(rcw_word dwArg1, rcw_word dwArg2, rcw_word dwArg3, char *pszMsg);

/**
 * @brief Reads the authorisation information of the card holder for a
 * branch.
 *
 * @param[in] pszBranchCode Branch code, tested: at least 8 bytes
 *        (@ref MSG_BAD_BRANCH_CODE; a null pointer fails too). Not handed on
 *        itself: the service receives, as argument 1, the packed branch code,
 *        an 8-byte text of its first four and its last four bytes
 *        ("ABCDEFGHIJKL" becomes "ABCDIJKL").
 * @param dwArg2 Handed on unchanged as argument 2 of `stGetAuthInfo` (the
 *        simulated service: a buffer for the authorisation code).
 * @param dwArg3 Handed on unchanged as argument 3 (its size).
 * @param dwArg4 Handed on unchanged as argument 4 (a pointer to an int for
 *        the expiry date).
 * @param[in,out] pszMsg Message buffer, argument 5 of the service, which may
 *        write its own text; the library writes only @ref MSG_NOT_LOADED or
 *        @ref MSG_BAD_BRANCH_CODE and nothing after the call. Allocate 49
 *        bytes and whatever the service writes.
 *
 * @par Backend entry point
 * `stGetAuthInfo(packed branch code, dwArg2, dwArg3, dwArg4, pszMsg)` of the
 * card service. The reader driver's text is never fetched.
 * @par Bound-state test
 * Yes.
 * @retval -1 Unbound or a branch code shorter than 8 bytes (or the service's
 *         own -1).
 * @return Otherwise the service's result, unchanged (0 success).
 */
RCW_EXPORT int RCW_STDCALL rcw_getauthinfo(const char *pszBranchCode, rcw_word dwArg2, rcw_word dwArg3,
                                           rcw_word dwArg4, char *pszMsg);

/**
 * @brief Reads the authorisation information of the card holder for a branch
 * and a card number.
 *
 * As rcw_getauthinfo(), with two more words. The card service may lack this
 * query (`stGetCardNoAuthInfo` is the one entry point that binding does not
 * require); then the call answers -1 with @ref MSG_NOT_LOADED before the
 * branch code is tested.
 *
 * @param[in] pszBranchCode Branch code, tested: at least 8 bytes
 *        (@ref MSG_BAD_BRANCH_CODE). The service receives the packed branch
 *        code (first four and last four bytes) as argument 1.
 * @param dwArg2 Handed on unchanged as argument 2 of `stGetCardNoAuthInfo`
 *        (the simulated service: the card number, a text).
 * @param dwArg3 Handed on unchanged as argument 3 (a buffer for the
 *        authorisation code).
 * @param dwArg4 Handed on unchanged as argument 4 (its size).
 * @param dwArg5 Handed on unchanged as argument 5 (a pointer to an int for
 *        the expiry date).
 * @param dwArg6 Handed on unchanged as argument 6 (not read by the simulated
 *        service).
 * @param[in,out] pszMsg Message buffer, argument 7 of the service; the
 *        library writes only its own test texts. Allocate 49 bytes and
 *        whatever the service writes.
 *
 * @par Backend entry point
 * `stGetCardNoAuthInfo(packed branch code, dwArg2, ..., dwArg6, pszMsg)` of
 * the card service.
 * @par Bound-state test
 * Yes.
 * @retval -1 Unbound, the entry point absent, or a branch code shorter than
 *         8 bytes (or the service's own -1).
 * @return Otherwise the service's result, unchanged (0 success).
 */
RCW_EXPORT int RCW_STDCALL rcw_getcardnoauthinfo(const char *pszBranchCode, rcw_word dwArg2, rcw_word dwArg3,
                                                 rcw_word dwArg4, rcw_word dwArg5, rcw_word dwArg6,
                                                 char *pszMsg);

/**
 * @brief Reads the card holder's binding information and deciphers its two
 * enciphered fields.
 *
 * The card service fills four areas of the library's own (32, 48, 32 and 32
 * bytes) and an int; areas 2 and 4 hold enciphered texts, which the library
 * deciphers with `TrippleDES` of `DesAlgo` under its fixed key, 8 bytes per
 * call, floor(n / 9) + 1 blocks for a text of n bytes. Areas 1 and 3 are not
 * returned (use the card service's own queries for them). The simulated
 * service puts the bank-card number into field 1 and the phone number into
 * field 2. No message buffer: a failure is told by the result alone.
 *
 * @param[out] pszBindText1 Receives the first deciphered text up to and
 *        including its first zero byte: at most 48 characters, allocate 49
 *        bytes. Untouched on failure; a null pointer receives nothing.
 * @param[out] pszBindText2 Receives the second deciphered text the same way:
 *        at most 32 characters, allocate 33 bytes.
 * @param[out] piBindValue Receives the int the service returned (the
 *        simulated service: the binding status). Untouched on failure.
 * @param pEnvArg Handed on unchanged as argument 6 of `HNQ_GetEnvInf`.
 *
 * @par Backend entry points
 * `HNQ_GetEnvInf(area 1, area 2, area 3, area 4, &value, pEnvArg)` of the card
 * service; after a 0 answer `TrippleDES(block, key, plain, 1)` of `DesAlgo`
 * per block.
 * @par Bound-state test
 * None (an unbound library on Linux answers -1 and calls nothing). The
 * simulated service needs the reader to be open and a card in it.
 * @retval 0 The service answered 0; the three outputs are written.
 * @retval -1 The service answered anything else; nothing is written.
 */
RCW_EXPORT int RCW_STDCALL rcw_GetBindInfo(char *pszBindText1, char *pszBindText2, int *piBindValue,
                                           rcw_word pEnvArg);

/**
 * @brief Asks the card service for the bank-card number: a bare
 * pass-through.
 *
 * @param dwArg1 Handed on unchanged as argument 1 of `st_GetBankCardNo` (the
 *        simulated service: a buffer for the number).
 * @param dwArg2 Handed on unchanged as argument 2 (its size).
 *
 * @par Backend entry point
 * `st_GetBankCardNo(dwArg1, dwArg2)` of the card service.
 * @par Bound-state test
 * None (an unbound library on Linux answers -1 and calls nothing).
 * @return The service's result, unchanged (the simulated service: 0
 *         success).
 */
RCW_EXPORT int RCW_STDCALL rcw_GetBankCardNo(rcw_word dwArg1, rcw_word dwArg2);

/**
 * @brief Asks the card service for the desk's city: a bare pass-through.
 *
 * @param dwArg1 Handed on unchanged as argument 1 of `HNQ_GetCity` (the
 *        simulated service: a buffer for the city's name).
 * @param dwArg2 Handed on unchanged as argument 2 (its size).
 *
 * @par Backend entry point
 * `HNQ_GetCity(dwArg1, dwArg2)` of the card service.
 * @par Bound-state test
 * None (an unbound library on Linux answers -1 and calls nothing).
 * @return The service's result, unchanged.
 */
RCW_EXPORT int RCW_STDCALL rcw_GetCityopen(rcw_word dwArg1, rcw_word dwArg2);

/**
 * @brief Reads the card's basics from the card service: a bare pass-through
 * of seventeen words.
 *
 * The simulated service takes the region code and eight pairs of a buffer and
 * its size: card number, identifier, name, sex, nation, birth date, identity
 * number, valid-until date.
 *
 * @param dwArg1 Handed on unchanged as argument 1 of `SSSE_ReadCardBas` (the
 *        simulated service: the region code).
 * @param dwIgnored2 Never read, not handed on.
 * @param dwArg3 Handed on unchanged as argument 2.
 * @param dwArg4 Handed on unchanged as argument 3.
 * @param dwArg5 Handed on unchanged as argument 4.
 * @param dwArg6 Handed on unchanged as argument 5.
 * @param dwArg7 Handed on unchanged as argument 6.
 * @param dwArg8 Handed on unchanged as argument 7.
 * @param dwArg9 Handed on unchanged as argument 8.
 * @param dwArg10 Handed on unchanged as argument 9.
 * @param dwArg11 Handed on unchanged as argument 10.
 * @param dwArg12 Handed on unchanged as argument 11.
 * @param dwArg13 Handed on unchanged as argument 12.
 * @param dwArg14 Handed on unchanged as argument 13.
 * @param dwArg15 Handed on unchanged as argument 14.
 * @param dwArg16 Handed on unchanged as argument 15.
 * @param dwArg17 Handed on unchanged as argument 16.
 * @param dwArg18 Handed on unchanged as argument 17.
 *
 * @par Backend entry point
 * `SSSE_ReadCardBas(dwArg1, dwArg3, ..., dwArg18)` of the card service.
 * @par Bound-state test
 * None (an unbound library on Linux answers -1 and calls nothing).
 * @return The service's result, unchanged.
 */
RCW_EXPORT int RCW_STDCALL rcw_ReadCardBas(rcw_word dwArg1, rcw_word dwIgnored2, rcw_word dwArg3, rcw_word dwArg4,
                                           rcw_word dwArg5, rcw_word dwArg6, rcw_word dwArg7, rcw_word dwArg8,
                                           rcw_word dwArg9, rcw_word dwArg10, rcw_word dwArg11, rcw_word dwArg12,
                                           rcw_word dwArg13, rcw_word dwArg14, rcw_word dwArg15, rcw_word dwArg16,
                                           rcw_word dwArg17, rcw_word dwArg18);

/** @} */

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif


#ifdef __cplusplus
}
#endif

#endif /* RCWCLIENT_H */
