// Reading the identity card: the 2018 read maps the driver's code to a text
// but keeps one the driver left for its failure; the older read is a bare
// pass-through behind the bound-state test.
#include <climits>

#include "cases.h"

using IdentityCard = host::BoundTest;
using UnboundIdentityCard = host::UnboundTest;

// One code the driver returns for the 2018 read, with the buffer's contents before the call and
// what the driver writes into it.
struct Read2018 {
    const char *name;
    int code;
    std::string held;          // the host's text in the buffer before the call
    const char *driver_wrote;  // written through the buffer by the driver, or nullptr
    const char *text;          // the catalogue text then copied over it, or nullptr
};

// Codes -1, -2 and -4 always overwrite the buffer. In UnknownOverDriverText the longer driver text
// keeps its tail past the catalogue text. Code -3 gets its text only when the buffer is empty
// after the call. Otherwise it keeps any text, even a blank or the host's own, since the export
// cannot tell who wrote it. Zero, positive codes, -5 and INT_MIN leave the buffer as the driver
// left it.
const Read2018 reads[] = {
    {"Unsupported", -1, "", nullptr, "MSG_IDCARD_UNSUPPORTED"},
    {"NotOpen", -2, " held", nullptr, "MSG_READER_NOT_OPEN"},
    {"UnknownOverDriverText", -4, "", "driver's own words that run longer than the unknown-error text", "MSG_UNKNOWN_ERROR"},
    {"UnsupportedOverDriverText", -1, "", "driver text", "MSG_IDCARD_UNSUPPORTED"},
    {"DriverFailedEmpty", -3, "", nullptr, "MSG_DRIVER_FAILED"},
    {"DriverFailedDriverEmptied", -3, "host text", "", "MSG_DRIVER_FAILED"},
    {"DriverFailedDriverText", -3, "", "reader says no", nullptr},
    {"DriverFailedBlankDriverText", -3, "", " ", nullptr},
    {"DriverFailedHostText", -3, "host text", nullptr, nullptr},
    {"Success", 0, "host text", "name and number", nullptr},
    {"Positive", 1, "host text", nullptr, nullptr},
    {"BelowTheList", -5, "", "driver text", nullptr},
    {"Lowest", INT_MIN, "host text", nullptr, nullptr},
};

void PrintTo(const Read2018 &c, std::ostream *os) { *os << c.name; }

class Read2018Test : public host::BoundTest, public testing::WithParamInterface<Read2018> {};

TEST_P(Read2018Test, ReturnsTheCodeAndWritesItsTextOverWhatTheDriverLeft) {
    const Read2018 &c = GetParam();
    fake::Script script{c.code, {}, {}};
    // The message buffer is the fourth argument of the driver entry point.
    if (c.driver_wrote) script.writes[4] = fake::terminated(c.driver_wrote);
    fake::script("DEV_IDCard_Read_New2018", script);

    host::Buffer msg(c.held);
    // The buffer as the driver leaves it, which is the base for the expected text.
    host::Buffer after_driver = msg;
    if (c.driver_wrote) {
        std::string w = fake::terminated(c.driver_wrote);
        std::copy(w.begin(), w.end(), after_driver.bytes);
    }

    EXPECT_EQ(RCW(lib, rcw_IDCard_Read_New2018)(host::arg(1), host::arg(2), host::arg(3), msg), c.code);
    EXPECT_EQ(host::contents(msg), c.text ? host::overlaid(after_driver, host::expected(c.text))
                                          : host::contents(after_driver));
    auto all = fake::calls();
    // The code-to-text mapping asks the driver for nothing more: exactly one call, with the buffer
    // address after the three words.
    ASSERT_EQ(all.size(), 1u);
    std::vector<rcw_word> passed = host::args(3);
    passed.push_back(host::word(msg.bytes));
    EXPECT_EQ(all[0].args, passed);
}

INSTANTIATE_TEST_SUITE_P(Codes, Read2018Test, testing::ValuesIn(reads),
                         [](const testing::TestParamInfo<Read2018> &info) { return std::string(info.param.name); });

// The older read hands all ten arguments on, the buffer among them. Whatever the driver writes
// stays, even after a success, and the result comes back unmapped.
TEST_F(IdentityCard, ReadInfoHandsAllTenOnAndReturnsTheResultAsItCame) {
    for (int result : {0, -1, -3, 5, INT_MIN}) {
        fake::reset();
        fake::script("IDCard_ReadInfo", {result, {{10, fake::terminated("from the driver")}}, {}});
        host::Buffer msg(" held");
        const host::Buffer before = msg;
        EXPECT_EQ(RCW(lib, HNQ_ReadopenIDcard)(host::arg(1), host::arg(2), host::arg(3), host::arg(4), host::arg(5),
                                               host::arg(6), host::arg(7), host::arg(8), host::arg(9), msg),
                  result);
        EXPECT_EQ(host::contents(msg), host::overlaid(before, fake::terminated("from the driver")));
        auto all = fake::calls();
        ASSERT_EQ(all.size(), 1u);
        std::vector<rcw_word> passed = host::args(9);
        passed.push_back(host::word(msg.bytes));
        EXPECT_EQ(all[0].args, passed);
    }
}

// Unbound, the 2018 read answers exactly as a driver -1 would, with the unsupported text. The
// older read reports not loaded instead.
TEST_F(UnboundIdentityCard, ReadsAnswerWithoutCallingTheDriver) {
    host::Buffer msg(" held");
    const host::Buffer before = msg;
    EXPECT_EQ(RCW(lib, rcw_IDCard_Read_New2018)(host::arg(1), host::arg(2), host::arg(3), msg), -1);
    EXPECT_EQ(host::contents(msg), host::overlaid(before, host::expected("MSG_IDCARD_UNSUPPORTED")));

    host::Buffer info_msg("abc");
    const host::Buffer info_before = info_msg;
    EXPECT_EQ(RCW(lib, HNQ_ReadopenIDcard)(host::arg(1), host::arg(2), host::arg(3), host::arg(4), host::arg(5),
                                           host::arg(6), host::arg(7), host::arg(8), host::arg(9), info_msg),
              -1);
    EXPECT_EQ(host::contents(info_msg), host::overlaid(info_before, host::expected("MSG_NOT_LOADED")));
    EXPECT_TRUE(fake::calls().empty());
}
