// The secure access module queries: identifier and version.
#include <climits>

#include "cases.h"

using host::arg;
using host::contents;
using host::overlaid;

namespace {

using Psam = host::BoundTest;
using UnboundPsam = host::UnboundTest;

}  // namespace

// The third parameter is ignored whether it holds 0 or arg(3). The script is set once without a
// reset, so both runs are recorded: two calls, each with the first two words.
TEST_F(Psam, IdentifierSuccessHandsOnTheFirstTwoWordsAndLeavesTheMessageAlone) {
    fake::script("stGetPSAMID", {0, {}, {}});
    for (rcw_word ignored : {rcw_word{0}, arg(3)}) {
        host::Buffer msg("held by the host");
        const host::Buffer before = msg;
        EXPECT_EQ(RCW(lib, rcw_getpsamid)(arg(1), arg(2), ignored, msg), 0);
        EXPECT_EQ(contents(msg), contents(before));
    }
    auto all = fake::calls();
    ASSERT_EQ(all.size(), 2u);
    for (const auto &c : all) EXPECT_EQ(c.args, host::args(2));
}

// Any nonzero result, positive or negative, becomes -1. The driver text is copied even when
// blank-led. An empty text gives way to the fallback read-failed text.
TEST_F(Psam, IdentifierFailureGivesMinusOneWithTheDriverTextOrTheFallback) {
    struct Case {
        int result;
        std::string driver;
        std::string shown;  // terminator included
    };
    const Case cases[] = {
        {1, "no module", fake::terminated("no module")},
        {-1, "", host::expected("MSG_PSAM_READ_FAILED")},
        {7, " blank-led", fake::terminated(" blank-led")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.result);
        fake::reset();
        fake::script("stGetPSAMID", {c.result, {}, {}});
        fake::driver_text(c.driver);
        // Sixty filler bytes show exactly where the written text and its terminator end.
        host::Buffer msg(std::string(60, 'x'));
        const host::Buffer before = msg;
        EXPECT_EQ(RCW(lib, rcw_getpsamid)(arg(1), arg(2), arg(3), msg), -1);
        EXPECT_EQ(contents(msg), overlaid(before, c.shown));
        auto asked = fake::calls_to("IC_GetErrorMessage");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].args, std::vector<rcw_word>{host::word(msg.bytes)});
    }
}

// With no buffer the failure still returns -1 and fetches no driver text.
TEST_F(Psam, IdentifierFailureWithoutMessageBufferWritesNothing) {
    fake::script("stGetPSAMID", {1, {}, {}});
    EXPECT_EQ(RCW(lib, rcw_getpsamid)(arg(1), arg(2), arg(3), nullptr), -1);
    EXPECT_TRUE(fake::calls_to("IC_GetErrorMessage").empty());
}

// The version query returns the service result unchanged, negatives included, after one call with
// two words.
TEST_F(Psam, VersionPassesTheServiceResultThrough) {
    for (int result : {-7, 0, 9, INT_MAX}) {
        fake::reset();
        fake::script("SSSE_GetPSAMVersion", {result, {}, {}});
        EXPECT_EQ(RCW(lib, rcw_GetPSAMVersion)(arg(1), arg(2)), result);
        auto all = fake::calls();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].entry, "SSSE_GetPSAMVersion");
        EXPECT_EQ(all[0].args, host::args(2));
    }
}

// Unbound, only the identifier has a buffer to report not loaded. The version answers a bare -1.
TEST_F(UnboundPsam, IdentifierReportsNotLoadedAndVersionAnswersMinusOne) {
    host::Buffer msg("held by the host");
    const host::Buffer before = msg;
    EXPECT_EQ(RCW(lib, rcw_getpsamid)(arg(1), arg(2), arg(3), msg), -1);
    EXPECT_EQ(contents(msg), overlaid(before, host::expected("MSG_NOT_LOADED")));
    EXPECT_EQ(RCW(lib, rcw_GetPSAMVersion)(arg(1), arg(2)), -1);
    EXPECT_TRUE(fake::calls().empty());
}
