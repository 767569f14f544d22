/*
 * DesAlgo: two-key triple DES (encrypt-decrypt-encrypt) on one 8-byte block.
 *
 * TrippleDES enciphers or deciphers the 8 bytes at pIn into the 8 bytes at
 * pOut (the two may be the same block) under the 16-character key text pKey:
 * characters 0 to 7 are the first DES key, 8 to 15 the second. It returns 0,
 * or nonzero and writes nothing when a pointer is null, the key text is
 * shorter than 16 characters or the mode is neither of the two below.
 */
#ifndef DESALGO_H
#define DESALGO_H

#ifndef RCW_STDCALL
#if defined(_WIN32) && !defined(_WIN64)
#define RCW_STDCALL __stdcall
#else
#define RCW_STDCALL
#endif
#endif

#if defined(DESALGO_BUILDING) && defined(_WIN32)
#define DESALGO_API __declspec(dllexport)
#elif defined(DESALGO_BUILDING)
#define DESALGO_API __attribute__((visibility("default")))
#else
#define DESALGO_API
#endif

#define DESALGO_ENCRYPT 0
#define DESALGO_DECRYPT 1
#define DESALGO_BLOCK_SIZE 8
#define DESALGO_KEY_LENGTH 16

#ifdef __cplusplus
extern "C" {
#endif

DESALGO_API int RCW_STDCALL TrippleDES(const unsigned char *pIn, const char *pKey, unsigned char *pOut,
                                       int iMode);

#ifdef __cplusplus
}
#endif

#endif /* DESALGO_H */
