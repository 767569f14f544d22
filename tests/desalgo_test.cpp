// The real DesAlgo: TrippleDES against known triple-DES results.
#include <string>
#include <vector>

#include "DesAlgo.h"
#include "host.h"
#include "platform/platform.h"

namespace {

std::string bytes(const std::string &hex) {
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

const unsigned char *in(const std::string &s) { return reinterpret_cast<const unsigned char *>(s.data()); }

class TrippleDes : public testing::Test {
protected:
    TrippleDes() : library_(rcw::platform::load_library("scenarios/real_desalgo/" DESALGO_FILE)) {
        if (library_ != nullptr)
            fn_ = reinterpret_cast<decltype(&TrippleDES)>(rcw::platform::find_entry_point(library_, "TrippleDES"));
    }
    ~TrippleDes() override {
        if (library_ != nullptr) rcw::platform::release_library(library_);
    }
    void SetUp() override { ASSERT_NE(fn_, nullptr); }

    rcw::platform::Library library_;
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
