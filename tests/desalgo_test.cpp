// The real DesAlgo: TrippleDES against known triple-DES results, and the
// library's binding information deciphered through it end to end.
#include <string>
#include <vector>

#include "../fakes/recorder.h"
#include "DesAlgo.h"
#include "host.h"
#include "platform/os.h"

namespace {

std::string bytes(const std::string &hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

const unsigned char *in(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

class TrippleDes : public testing::Test {
protected:
    TrippleDes() : library_(rcw::os::load_library("rigs/real_desalgo/" DESALGO_FILE)) {
        if (library_ != nullptr)
            fn_ = reinterpret_cast<decltype(&TrippleDES)>(rcw::os::find_symbol(library_, "TrippleDES"));
    }
    ~TrippleDes() override {
        if (library_ != nullptr) rcw::os::release_library(library_);
    }
    void SetUp() override { ASSERT_NE(fn_, nullptr); }

    rcw::os::Library library_;
    decltype(&TrippleDES) fn_ = nullptr;
};

struct Vector {
    const char *key;  // hex of the 16 key characters
    const char *plain, *cipher;
};

// Equal halves make single DES: the first two are published DES results
// (the classic "Now is t" example and a variable-plaintext known answer); the
// others were computed as E(K1) D(K2) E(K1) with single-DES tools.
const Vector vectors[] = {
    {"0123456789abcdef0123456789abcdef", "4e6f772069732074", "3fa40e8a984d4815"},
    {"01010101010101010101010101010101", "8000000000000000", "95f8a5e5dd31d900"},
    {"0123456789abcdeffedcba9876543210", "0123456789abcdef", "1a4d672dca6cb335"},
    {"0123456789abcdeffedcba9876543210", "ffffffffffffffff", "847ca792bfa6fd4c"},
    {"71776d76787472706f646e736b212121", "0000000000000000", "8c2cc535b548f417"},
    {"71776d76787472706f646e736b212121", "3130323334353637", "f2e620e1792f5393"},
    {"71776d76787472706f646e736b212121", "b9a8d833f1651a64", "0000000000000000"},
};

}  // namespace

TEST_F(TrippleDes, EnciphersInModeZeroAndDeciphersInModeOne) {
    for (const Vector &v : vectors) {
        SCOPED_TRACE(v.cipher);
        std::string key = bytes(v.key), plain = bytes(v.plain), cipher = bytes(v.cipher);
        unsigned char out[8] = {};
        EXPECT_EQ(fn_(in(plain), key.c_str(), out, DESALGO_ENCRYPT), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 8), cipher);
        // Deciphering in place.
        EXPECT_EQ(fn_(out, key.c_str(), out, DESALGO_DECRYPT), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 8), plain);
    }
}

TEST_F(TrippleDes, RefusesWhatItCannotUseAndWritesNothing) {
    struct Refused {
        const char *why;
        const char *key;
        int mode;
        bool null_in;
    };
    const Refused cases[] = {
        {"mode 2", "qwmvxtrpodnsk!!!", 2, false},
        {"mode -1", "qwmvxtrpodnsk!!!", -1, false},
        {"mode 0x101", "qwmvxtrpodnsk!!!", 0x101, false},
        {"15-character key", "qwmvxtrpodnsk!!", 1, false},
        {"empty key", "", 0, false},
        {"null key", nullptr, 1, false},
        {"null input", "qwmvxtrpodnsk!!!", 1, true},
    };
    const std::string block = "ABCDEFGH";
    for (const Refused &c : cases) {
        unsigned char out[16];
        std::fill(std::begin(out), std::end(out), 0x5a);
        EXPECT_NE(fn_(c.null_in ? nullptr : in(block), c.key, out, c.mode), 0) << c.why;
        EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 16), std::string(16, '\x5a')) << c.why;
    }
    EXPECT_NE(fn_(in(block), "qwmvxtrpodnsk!!!", nullptr, 1), 0);
}

TEST(BindInfoWithRealDesAlgo, DeliversTheFieldsTheServiceEnciphered) {
    // Enciphered under "qwmvxtrpodnsk!!!" with a separate triple-DES tool: a
    // 48-byte text that fills area 2 to its end, and a 19-byte text with five
    // zero bytes after it.
    const std::string field1 = bytes(
        "891ac4037b1cc71abaee9a334b7117ac13bed96453b5e8c29d34cd49b6b3ca5e"
        "627c567989f25e09a6d12efcf0ea3db3");
    const std::string field2 = bytes("f6475a32c5ad8b8ac1210891fee7f56ada6a20e55c08dfb0");
    fake::reset();
    host::Library lib("real_desalgo");
    fake::script("HNQ_GetEnvInf", {0, {{2, field1}, {4, fake::terminated(field2)}, {5, std::string("\xfe\xff\xff\xff", 4)}}, {}});
    host::Buffer text1, text2;
    int value = 0;
    ASSERT_EQ(RCW(lib, rcw_GetBindInfo)(text1, text2, &value, 0), 0);
    EXPECT_EQ(text1.head(49), fake::terminated("Wang Xiaoming|350102198807154321|621700123456789"));
    EXPECT_TRUE(text1.untouched_from(49));
    EXPECT_EQ(text2.head(20), fake::terminated("6222021001122334455"));
    EXPECT_TRUE(text2.untouched_from(20));
    EXPECT_EQ(value, -2);
}
