// TrippleDES through the platform's CryptoAPI: a CALG_3DES_112 key imported
// as plain text, ECB mode, one block, no final (so no padding).
#include <windows.h>
#include <wincrypt.h>

#include "arguments.h"

namespace {

struct PlainKeyBlob {
    BLOBHEADER header;
    DWORD size;
    BYTE key[DESALGO_KEY_LENGTH];
};

// The provider is acquired once and kept for the life of the process: each
// acquisition costs milliseconds, and releasing it while the DLL unloads
// would run the provider's own teardown under the loader lock. The one-time
// acquisition goes through the system's own once-primitive: a function-local
// static would bring in the C++ runtime's guard, and with it a thread runtime
// that takes a thread-local storage slot at every load and never frees it.
INIT_ONCE provider_once = INIT_ONCE_STATIC_INIT;
HCRYPTPROV acquired_provider = 0;

BOOL CALLBACK acquire_provider(PINIT_ONCE, PVOID, PVOID *) {
    if (!CryptAcquireContextA(&acquired_provider, nullptr, MS_ENH_RSA_AES_PROV_A, PROV_RSA_AES,
                              CRYPT_VERIFYCONTEXT))
        acquired_provider = 0;
    return TRUE;
}

HCRYPTPROV provider() {
    InitOnceExecuteOnce(&provider_once, acquire_provider, nullptr, nullptr);
    return acquired_provider;
}

class Key {
public:
    Key(HCRYPTPROV provider, const char *text) {
        PlainKeyBlob blob{};
        blob.header.bType = PLAINTEXTKEYBLOB;
        blob.header.bVersion = CUR_BLOB_VERSION;
        blob.header.aiKeyAlg = CALG_3DES_112;
        blob.size = DESALGO_KEY_LENGTH;
        CopyMemory(blob.key, text, DESALGO_KEY_LENGTH);
        if (!CryptImportKey(provider, reinterpret_cast<const BYTE *>(&blob), sizeof blob, 0, 0, &handle_))
            handle_ = 0;
        SecureZeroMemory(&blob, sizeof blob);
        DWORD mode = CRYPT_MODE_ECB;
        if (handle_ != 0 && !CryptSetKeyParam(handle_, KP_MODE, reinterpret_cast<const BYTE *>(&mode), 0)) {
            CryptDestroyKey(handle_);
            handle_ = 0;
        }
    }
    ~Key() {
        if (handle_ != 0) CryptDestroyKey(handle_);
    }
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;
    HCRYPTKEY get() const { return handle_; }

private:
    HCRYPTKEY handle_ = 0;
};

// Runs the cipher over the block in place; false when CryptoAPI refuses.
bool run_block(const char *key_text, BYTE *block, bool encrypt) {
    if (provider() == 0) return false;
    Key key(provider(), key_text);
    if (key.get() == 0) return false;
    DWORD length = DESALGO_BLOCK_SIZE;
    BOOL ok = encrypt ? CryptEncrypt(key.get(), 0, FALSE, 0, block, &length, DESALGO_BLOCK_SIZE)
                      : CryptDecrypt(key.get(), 0, FALSE, 0, block, &length);
    return ok && length == DESALGO_BLOCK_SIZE;
}

}  // namespace

extern "C" int RCW_STDCALL TrippleDES(const unsigned char *pIn, const char *pKey, unsigned char *pOut, int iMode) {
    if (!desalgo::arguments_ok(pIn, pKey, pOut, iMode)) return -1;
    BYTE block[DESALGO_BLOCK_SIZE];
    CopyMemory(block, pIn, sizeof block);
    bool done = run_block(pKey, block, iMode == DESALGO_ENCRYPT);
    if (done) CopyMemory(pOut, block, sizeof block);
    SecureZeroMemory(block, sizeof block);
    return done ? 0 : -1;
}
