// TrippleDES through libcrypto: the two-key EDE cipher in ECB mode, one block,
// no padding.
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>

#include "arguments.h"

namespace {

struct CipherFree {
    void operator()(EVP_CIPHER *c) const { EVP_CIPHER_free(c); }
};
struct ContextFree {
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};

// Runs the cipher over one block into out; false when libcrypto refuses.
bool run_block(const unsigned char *in, const unsigned char *key, unsigned char *out, bool encrypt) {
    std::unique_ptr<EVP_CIPHER, CipherFree> cipher(EVP_CIPHER_fetch(nullptr, "DES-EDE-ECB", nullptr));
    std::unique_ptr<EVP_CIPHER_CTX, ContextFree> context(EVP_CIPHER_CTX_new());
    if (!cipher || !context) return false;
    int written = 0;
    return EVP_CipherInit_ex2(context.get(), cipher.get(), key, nullptr, encrypt ? 1 : 0, nullptr) == 1 &&
           EVP_CIPHER_CTX_set_padding(context.get(), 0) == 1 &&
           EVP_CipherUpdate(context.get(), out, &written, in, DESALGO_BLOCK_SIZE) == 1 &&
           written == DESALGO_BLOCK_SIZE;
}

}  // namespace

extern "C" int RCW_STDCALL TrippleDES(const unsigned char *pIn, const char *pKey, unsigned char *pOut, int iMode) {
    if (!desalgo::arguments_ok(pIn, pKey, pOut, iMode)) return -1;
    unsigned char key[DESALGO_KEY_LENGTH];
    unsigned char block[DESALGO_BLOCK_SIZE];
    std::memcpy(key, pKey, sizeof key);
    bool done = run_block(pIn, key, block, iMode == DESALGO_ENCRYPT);
    if (done) std::memcpy(pOut, block, sizeof block);
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(block, sizeof block);
    return done ? 0 : -1;
}
