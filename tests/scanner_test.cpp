// The code scanner: three code tables that treat unlisted codes differently,
// and arguments that reach the driver untouched.
#include <climits>

#include "cases.h"

using host::CodeRow;
using Scanner = host::BoundTest;
using UnboundScanner = host::UnboundTest;

TEST_F(Scanner, ReadECardWritesOnlyForItsListedCodes) {
    const std::vector<CodeRow> rows = {
        {0, nullptr},
        {-1, "MSG_SCAN_UNSUPPORTED"},
        {-2, "MSG_READER_NOT_OPEN"},
        {-3, "MSG_SCAN_TIMEOUT"},
        {-4, "MSG_SCAN_BUFFER_SMALL"},
        {-5, "MSG_UNKNOWN_ERROR"},
        {-6, nullptr},
        {1, nullptr},
        {INT_MIN, nullptr},
    };
    host::expect_code_table("DEV_ECard_Read", rows, [&](char *msg) {
        return RCW(lib, rcw_ReadECard)(host::arg(1), host::arg(2), host::arg(3), host::arg(4), msg);
    });
}

TEST_F(Scanner, SetECardAutoReadWritesOnlyForItsListedCodes) {
    const std::vector<CodeRow> rows = {
        {0, nullptr},
        {-1, "MSG_SCAN_UNSUPPORTED"},
        {-2, "MSG_READER_NOT_OPEN"},
        {-3, "MSG_BAD_PARAMETER_VALUE"},
        {-4, "MSG_DRIVER_FAILED"},
        {-5, "MSG_UNKNOWN_ERROR"},
        {-6, nullptr},
        {1, nullptr},
        {INT_MAX, nullptr},
    };
    host::expect_code_table("DEV_ECard_SetAutoRead", rows,
                            [&](char *msg) { return RCW(lib, rcw_SetECardAutoRead)(1, msg); });
}

TEST_F(Scanner, ECardAutoReadTimeReportsEveryUnlistedCodeAsUnknown) {
    const std::vector<CodeRow> rows = {
        {0, nullptr},
        {-1, "MSG_SCAN_UNSUPPORTED"},
        {-2, "MSG_READER_NOT_OPEN"},
        {-3, "MSG_SCAN_INTERVAL_RANGE"},
        {-4, "MSG_COMMAND_FAILED"},
        {-5, "MSG_UNKNOWN_ERROR"},
        {1, "MSG_UNKNOWN_ERROR"},
        {INT_MIN, "MSG_UNKNOWN_ERROR"},
    };
    host::expect_code_table("DEV_ECard_AutoReadTime", rows,
                            [&](char *msg) { return RCW(lib, rcw_ECard_AutoReadTime)(30, msg); });
}

TEST_F(Scanner, ReadECardHandsItsFourWordsOnAndNotTheMessageBuffer) {
    host::Buffer msg;
    RCW(lib, rcw_ReadECard)(host::arg(1), host::arg(2), host::arg(3), host::arg(4), msg);
    auto received = fake::calls_to("DEV_ECard_Read");
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].args, host::args(4));
}

// The library checks no setting or interval: out-of-range values reach the
// driver as they came, widened with their sign.
TEST_F(Scanner, SettingAndIntervalReachTheDriverUnchecked) {
    for (int value : {-1, 0, 9999, 10000, INT_MIN, INT_MAX}) {
        fake::reset();
        host::Buffer msg;
        RCW(lib, rcw_SetECardAutoRead)(value, msg);
        RCW(lib, rcw_ECard_AutoReadTime)(value, msg);
        auto all = fake::calls();
        ASSERT_EQ(all.size(), 2u);
        EXPECT_EQ(all[0].args, std::vector<rcw_word>{value});
        EXPECT_EQ(all[1].args, std::vector<rcw_word>{value});
    }
}

TEST_F(UnboundScanner, AnswersAsAFailedDriverAndCallsNothing) {
    host::Buffer read_msg, auto_msg("x"), time_msg(" y");
    const host::Buffer read_before = read_msg, auto_before = auto_msg, time_before = time_msg;
    EXPECT_EQ(RCW(lib, rcw_ReadECard)(host::arg(1), host::arg(2), host::arg(3), host::arg(4), read_msg), -1);
    EXPECT_EQ(RCW(lib, rcw_SetECardAutoRead)(1, auto_msg), -1);
    EXPECT_EQ(RCW(lib, rcw_ECard_AutoReadTime)(30, time_msg), -1);
    const std::string unsupported = host::expected("MSG_SCAN_UNSUPPORTED");
    EXPECT_EQ(host::contents(read_msg), host::overlaid(read_before, unsupported));
    EXPECT_EQ(host::contents(auto_msg), host::overlaid(auto_before, unsupported));
    EXPECT_EQ(host::contents(time_msg), host::overlaid(time_before, unsupported));
    EXPECT_TRUE(fake::calls().empty());
}
