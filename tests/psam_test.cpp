// The secure access module queries: identifier and version.
#include <limits>
#include <vector>

#include "../fakes/recorder.h"
#include "host.h"

namespace {

using Words = std::vector<rcw_word>;

char out[32];
const rcw_word A = reinterpret_cast<rcw_word>(out);
const rcw_word B = std::numeric_limits<rcw_word>::min();

class PsamTest : public host::BoundTest {};

TEST_F(PsamTest, IdentifierSuccessHandsOnBothWordsAndLeavesTheMessageAlone) {
    fake::script("stGetPSAMID", {0, {}, {}});
    for (rcw_word ignored : {rcw_word{0}, rcw_word{-1}}) {
        host::Buffer msg;
        EXPECT_EQ(RCW(lib, rcw_getpsamid)(A, B, ignored, msg), 0);
        EXPECT_TRUE(msg.untouched_from(0));
    }
    auto calls = fake::calls();
    ASSERT_EQ(calls.size(), 2u);
    for (const auto &c : calls) EXPECT_EQ(c.args, (Words{A, B}));
}

TEST_F(PsamTest, IdentifierFailureGivesMinusOneWithTheDriverTextOrTheFallback) {
    struct Case {
        int result;
        std::string driver;  // empty: the driver has no text
        std::string want;    // with terminator
    };
    const std::string fallback = host::expected("MSG_PSAM_READ_FAILED");
    const Case cases[] = {
        {1, "no module", fake::terminated("no module")},
        {-1, "", fallback},
        {7, " blank-led", fake::terminated(" blank-led")},
    };
    for (const Case &c : cases) {
        fake::reset();
        fake::script("stGetPSAMID", {c.result, {}, {}});
        fake::driver_text(c.driver);
        host::Buffer msg(std::string(60, 'x'));
        EXPECT_EQ(RCW(lib, rcw_getpsamid)(A, B, 0, msg), -1) << c.result;
        EXPECT_EQ(msg.head(c.want.size()), c.want) << c.result;
        EXPECT_EQ(msg.head(60).substr(c.want.size()), std::string(60 - c.want.size(), 'x'));
        auto asked = fake::calls_to("IC_GetErrorMessage");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].args, Words{reinterpret_cast<rcw_word>(msg.bytes)});
    }
}

TEST_F(PsamTest, IdentifierFailureWithoutMessageBufferWritesNothing) {
    fake::script("stGetPSAMID", {1, {}, {}});
    EXPECT_EQ(RCW(lib, rcw_getpsamid)(A, B, 0, nullptr), -1);
    EXPECT_TRUE(fake::calls_to("IC_GetErrorMessage").empty());
}

TEST_F(PsamTest, VersionPassesTheServiceResultThrough) {
    for (int result : {-7, 0, 9, std::numeric_limits<int>::max()}) {
        fake::reset();
        fake::script("SSSE_GetPSAMVersion", {result, {}, {}});
        EXPECT_EQ(RCW(lib, rcw_GetPSAMVersion)(A, B), result);
        auto calls = fake::calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].entry, "SSSE_GetPSAMVersion");
        EXPECT_EQ(calls[0].args, (Words{A, B}));
    }
}

TEST(PsamUnbound, IdentifierReportsNotLoadedAndVersionAnswersMinusOne) {
    fake::reset();
    host::Library unbound("no_service");
    host::Buffer msg;
    EXPECT_EQ(RCW(unbound, rcw_getpsamid)(A, B, 0, msg), -1);
    EXPECT_EQ(msg.head(49), host::expected("MSG_NOT_LOADED"));
    EXPECT_TRUE(msg.untouched_from(49));
    EXPECT_EQ(RCW(unbound, rcw_GetPSAMVersion)(A, B), -1);
    EXPECT_TRUE(fake::calls().empty());
}

}  // namespace
