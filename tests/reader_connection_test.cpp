// Opening and closing the reader.
#include <string>

#include "../fakes/recorder.h"
#include "host.h"

using host::Buffer;
using host::expected;

namespace {

class OpenDevice : public host::BoundTest {
protected:
    int open(int port, int baud, const char *region, char *msg) {
        return RCW(lib, rcw_opendevice)(0, port, baud, region, 0, msg);
    }
    // The driver accepts both steps and shows what it was given.
    void driver_accepts() {
        fake::script("IC_InitICCard", {1, {}, {{1, 0}, {2, 0}}});
        fake::script("IC_Open", {1, {}, {}});
    }
};

struct Refusal {
    int port, baud;
    const char *region;
    const char *message;
};

class OpenDeviceRefusal : public OpenDevice, public testing::WithParamInterface<Refusal> {};

}  // namespace

TEST_P(OpenDeviceRefusal, CopiesItsTextAndCallsNothing) {
    const Refusal &c = GetParam();
    Buffer msg("an older and much longer text than any of the refusals");
    EXPECT_EQ(open(c.port, c.baud, c.region, msg), -1);
    std::string text = expected(c.message);
    EXPECT_EQ(msg.head(text.size()), text);
    // Bytes behind the terminator keep what the buffer held.
    EXPECT_EQ(std::string(msg.bytes + text.size(), 4),
              std::string("an older and much longer text than any of the refusals").substr(text.size(), 4));
    EXPECT_TRUE(fake::calls().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Tests, OpenDeviceRefusal,
    testing::Values(Refusal{11, 0, "3501", "MSG_BAD_PORT"}, Refusal{-1, 0, "3501", "MSG_BAD_PORT"},
                    Refusal{11, 5, "99", "MSG_BAD_PORT"},  // the port is tested first
                    Refusal{0, 5, "3501", "MSG_BAD_BAUD"}, Refusal{10, -1, "3501", "MSG_BAD_BAUD"},
                    Refusal{0, 5, "", "MSG_BAD_BAUD"},  // then the baud-rate index
                    Refusal{0, 0, "3", "MSG_BAD_REGION"}, Refusal{0, 0, "", "MSG_BAD_REGION"},
                    Refusal{0, 0, "36", "MSG_BAD_REGION"}, Refusal{0, 0, nullptr, "MSG_BAD_REGION"},
                    Refusal{0, 0, "3500ybjk", "MSG_BAD_REGION"},
                    Refusal{4, 4, "3500ybjk0101", "MSG_BAD_REGION"},
                    // full-width digits in code page 936 are not "35"
                    Refusal{0, 0, "\xa3\xb3\xa3\xb5", "MSG_BAD_REGION"}));

struct KeyCase {
    const char *region;
    const char *key;
};

class OpenDeviceKey : public OpenDevice, public testing::WithParamInterface<KeyCase> {};

TEST_P(OpenDeviceKey, InitialisesWithTheRegionAndItsKey) {
    driver_accepts();
    Buffer msg("kept");
    ASSERT_EQ(open(10, 4, GetParam().region, msg), 0);
    auto init = fake::calls_to("IC_InitICCard");
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0].seen[1], GetParam().region);
    EXPECT_EQ(init[0].seen[2], GetParam().key);
    EXPECT_EQ(fake::calls().back().entry, "IC_Open");
    EXPECT_EQ(msg.text(), "kept");
}

const char *const default_key = "3C9A17E05B42D8F6";
INSTANTIATE_TEST_SUITE_P(
    Regions, OpenDeviceKey,
    testing::Values(KeyCase{"35", default_key}, KeyCase{"3500", default_key},
                    KeyCase{"3500ybj", default_key}, KeyCase{"3500YBJK", default_key},
                    KeyCase{"35048", default_key}, KeyCase{"3501", default_key},
                    KeyCase{"3503", "7E21B94C0AD35F18"}, KeyCase{"350302", "7E21B94C0AD35F18"},
                    KeyCase{"3506", "C4580E9B2F7A163D"}, KeyCase{"350600", "C4580E9B2F7A163D"},
                    KeyCase{"350481", "915D6F2A8C03E4B7"}, KeyCase{"35048100", "915D6F2A8C03E4B7"},
                    // bytes above 0x7f behind the prefix are handed on as they are
                    KeyCase{"35\xb8\xa3\xd6\xdd", default_key}, KeyCase{"3503\xff", "7E21B94C0AD35F18"}));

TEST_F(OpenDevice, PortAndBaudRateReachNoDriverEntryPoint) {
    driver_accepts();
    Buffer msg;
    ASSERT_EQ(open(0, 0, "3503", msg), 0);
    auto first = fake::calls();
    fake::reset();
    driver_accepts();
    ASSERT_EQ(open(10, 4, "3503", msg), 0);
    auto second = fake::calls();
    ASSERT_EQ(first.size(), 2u);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(first[0].seen, second[0].seen);
    EXPECT_EQ(first[1].args, second[1].args);
}

TEST_F(OpenDevice, AnyNonzeroInitialisationIsSuccess) {
    fake::script("IC_InitICCard", {-1, {}, {}});
    fake::script("IC_Open", {-7, {}, {}});
    Buffer msg;
    EXPECT_EQ(open(1, 1, "3501", msg), 0);
    EXPECT_EQ(fake::calls_to("IC_Open").size(), 1u);
    EXPECT_TRUE(msg.untouched_from(0));
}

TEST_F(OpenDevice, FailedInitialisationGivesTheDriverTextOrTheFallback) {
    struct {
        std::string driver;
        std::string want;  // the bytes from the buffer's start, terminator included
    } cases[] = {
        {"reader busy", fake::terminated("reader busy")},
        {"", expected("MSG_READER_INIT_FAILED")},
        {" leading blank", expected("MSG_READER_INIT_FAILED")},
        // only the ASCII blank counts: a code page 936 text (or its
        // full-width blank) leads with a byte above 0x7f and is kept
        {"\xb6\xc1\xbf\xa8\xca\xa7\xb0\xdc", fake::terminated("\xb6\xc1\xbf\xa8\xca\xa7\xb0\xdc")},
        {"\xa1\xa1" "busy", fake::terminated("\xa1\xa1" "busy")},
    };
    for (const auto &c : cases) {
        fake::reset();
        fake::driver_text(c.driver);
        Buffer msg;
        EXPECT_EQ(open(1, 1, "3501", msg), -1);
        EXPECT_EQ(msg.head(c.want.size()), c.want);
        EXPECT_TRUE(fake::calls_to("IC_Open").empty());
    }
}

TEST_F(OpenDevice, FailedOpenGivesItsOwnTextWithoutAskingTheDriver) {
    fake::script("IC_InitICCard", {1, {}, {}});
    fake::driver_text("never asked");
    Buffer msg;
    EXPECT_EQ(open(1, 1, "3501", msg), -1);
    EXPECT_EQ(msg.head(53), expected("MSG_READER_OPEN_FAILED"));
    EXPECT_TRUE(fake::calls_to("IC_GetErrorMessage").empty());
}

TEST_F(OpenDevice, NullMessageBufferReceivesNothing) {
    EXPECT_EQ(open(11, 0, "3501", nullptr), -1);
    EXPECT_EQ(open(1, 1, "3501", nullptr), -1);  // the driver refuses to initialise
    EXPECT_TRUE(fake::calls_to("IC_GetErrorMessage").empty());
    EXPECT_EQ(fake::calls_to("IC_InitICCard").size(), 1u);
}

using CloseDevice = host::BoundTest;

TEST_F(CloseDevice, SuccessPutsTheDriverTextIntoTheInfoBuffer) {
    fake::script("IC_Close", {1, {}, {}});
    fake::driver_text("closed");
    Buffer info, msg("untouched");
    EXPECT_EQ(RCW(lib, rcw_closedevice)(info, msg), 0);
    EXPECT_EQ(info.head(7), std::string("closed", 7));
    EXPECT_TRUE(info.untouched_from(7));
    EXPECT_EQ(msg.text(), "untouched");
    EXPECT_TRUE(msg.untouched_from(10));
}

TEST_F(CloseDevice, FailurePutsTheDriverTextIntoTheMessageBuffer) {
    fake::script("IC_Close", {0, {}, {}});
    fake::driver_text("not open");
    Buffer info, msg;
    EXPECT_EQ(RCW(lib, rcw_closedevice)(info, msg), -1);
    EXPECT_EQ(msg.head(9), std::string("not open", 9));
    EXPECT_TRUE(info.untouched_from(0));
}

TEST_F(CloseDevice, NullBuffersReceiveNothing) {
    fake::script("IC_Close", {1, {}, {}});
    EXPECT_EQ(RCW(lib, rcw_closedevice)(nullptr, nullptr), 0);
    fake::script("IC_Close", {0, {}, {}});
    EXPECT_EQ(RCW(lib, rcw_closedevice)(nullptr, nullptr), -1);
    EXPECT_TRUE(fake::calls_to("IC_GetErrorMessage").empty());
}
