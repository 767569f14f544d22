// Two-key triple DES (EDE, ECB) on one block, for builds without the DesAlgo
// library: the same contract as its TrippleDES.
#include <openssl/evp.h>

#include "des.h"

extern "C" int RCW_STDCALL TrippleDES(unsigned char *in, unsigned char *key, unsigned char *out, int mode) {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int n = 0, ok = ctx != nullptr && EVP_CipherInit_ex(ctx, EVP_des_ede_ecb(), nullptr, key, nullptr, mode == 0) &&
                    EVP_CIPHER_CTX_set_padding(ctx, 0) && EVP_CipherUpdate(ctx, out, &n, in, 8) && n == 8;
    EVP_CIPHER_CTX_free(ctx);
    return ok ? 0 : -1;
}
