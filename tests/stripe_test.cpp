// Raw stripe and PIN-pad reads, and the bank-card number taken from the
// stripe's track 2 or track 3.
#include <climits>
#include <functional>

#include "cases.h"

using host::arg;
using host::contents;
using host::overlaid;
using std::string;

// --- raw reads ---------------------------------------------------------------

struct RawRead {
    const char *name;
    const char *entry;
    // Runs the export with time-out t; the parameters it must not read hold
    // nulls and odd words.
    std::function<int(const host::Library &, int t, char *msg)> run;
    std::vector<rcw_word> after_time_out;  // the service's further arguments
};

void PrintTo(const RawRead &r, std::ostream *os) { *os << r.name; }

const RawRead stripe_reads[] = {
    {"rcw_readmagicopencard_local", "SSSE_MagcardRead",
     [](const host::Library &l, int t, char *m) {
         return RCW(l, rcw_readmagicopencard_local)(0, arg(2), 0, t, arg(5), arg(6), arg(7), arg(8), arg(9), m);
     },
     {arg(5), arg(6), arg(7), arg(8)}},
    {"rcw_readmagicextendopencard_local", "SSSE_MagcardReadExtend",
     [](const host::Library &l, int t, char *m) {
         return RCW(l, rcw_readmagicextendopencard_local)(arg(1), 0, arg(3), t, arg(5), arg(6), arg(7), arg(8),
                                                          arg(9), arg(10), 0, m);
     },
     {arg(5), arg(6), arg(7), arg(8), arg(9), arg(10)}},
};

class StripeRead : public host::BoundTest, public testing::WithParamInterface<RawRead> {};

TEST_P(StripeRead, TimeOutsOutsideOneToNinetyNineBecomeTwenty) {
    const RawRead &read = GetParam();
    const std::pair<int, int> sent_for[] = {{0, 20},       {-1, 20}, {INT_MIN, 20}, {100, 20}, {5000, 20},
                                            {INT_MAX, 20}, {1, 1},   {99, 99},      {42, 42}};
    for (auto [given, sent] : sent_for) {
        SCOPED_TRACE(given);
        fake::reset();
        fake::script(read.entry, {-1, {}, {}});
        host::Buffer msg("held by the host");
        const host::Buffer before = msg;
        EXPECT_EQ(read.run(lib, given, msg), 0);
        auto all = fake::calls();
        ASSERT_EQ(all.size(), 1u);
        std::vector<rcw_word> want{sent};
        want.insert(want.end(), read.after_time_out.begin(), read.after_time_out.end());
        EXPECT_EQ(all[0].args, want);
        EXPECT_EQ(contents(msg), contents(before));
    }
}

TEST_P(StripeRead, ANoGivesMinusOneWithTheDriverTextAloneEvenWhenEmpty) {
    const RawRead &read = GetParam();
    for (const string driver : {"stripe unreadable", ""}) {
        fake::reset();
        fake::script(read.entry, {0, {}, {}});
        fake::driver_text(driver);
        host::Buffer msg(" previous message");
        const host::Buffer before = msg;
        EXPECT_EQ(read.run(lib, 5, msg), -1);
        EXPECT_EQ(contents(msg), overlaid(before, fake::terminated(driver)));
        auto asked = fake::calls_to("IC_GetErrorMessage");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].args, std::vector<rcw_word>{host::word(msg.bytes)});
    }
}

INSTANTIATE_TEST_SUITE_P(Exports, StripeRead, testing::ValuesIn(stripe_reads),
                         [](const testing::TestParamInfo<RawRead> &info) { return string(info.param.name); });

class PinPad : public host::BoundTest {
protected:
    int read(rcw_word p4, char *msg) {
        return RCW(lib, rcw_readopenpinpad_local)(arg(1), 0, arg(3), p4, arg(5), 0, msg);
    }
};

TEST_F(PinPad, HandsOnParametersFourAndFiveUnchanged) {
    for (rcw_word p4 : {rcw_word{0}, rcw_word{-1}, rcw_word{500}, arg(4)}) {
        fake::reset();
        fake::script("SSSE_PinpadRead", {-1, {}, {}});
        host::Buffer msg("held by the host");
        const host::Buffer before = msg;
        EXPECT_EQ(read(p4, msg), 0);
        auto all = fake::calls();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].args, (std::vector<rcw_word>{p4, arg(5)}));
        EXPECT_EQ(contents(msg), contents(before));
    }
}

TEST_F(PinPad, ANoGivesTheDriverTextOrTheFallbackForAnEmptyOne) {
    const std::pair<string, string> shown_for[] = {
        {"pin pad busy", fake::terminated("pin pad busy")},
        {" blank-led", fake::terminated(" blank-led")},
        {"", host::expected("MSG_PIN_TIMEOUT_OR_LENGTH")},
    };
    for (const auto &[driver, shown] : shown_for) {
        fake::reset();
        fake::script("SSSE_PinpadRead", {0, {}, {}});
        fake::driver_text(driver);
        host::Buffer msg("an older and much longer text than any of these");
        const host::Buffer before = msg;
        EXPECT_EQ(read(arg(4), msg), -1);
        EXPECT_EQ(contents(msg), overlaid(before, shown));
    }
}

using UnboundRawRead = host::UnboundTest;

TEST_F(UnboundRawRead, ReportsNotLoadedAndCallsNothing) {
    std::vector<std::function<int(char *)>> reads;
    for (const RawRead &r : stripe_reads)
        reads.push_back([this, read = &r](char *m) { return read->run(lib, 5, m); });
    reads.push_back([this](char *m) { return RCW(lib, rcw_readopenpinpad_local)(0, 0, 0, 1, 2, 0, m); });
    for (auto &read : reads) {
        host::Buffer msg("held by the host");
        const host::Buffer before = msg;
        EXPECT_EQ(read(msg), -1);
        EXPECT_EQ(contents(msg), overlaid(before, host::expected("MSG_NOT_LOADED")));
    }
    EXPECT_TRUE(fake::calls().empty());
}

// --- bank-card number --------------------------------------------------------

class BankCard : public host::BoundTest {
protected:
    // The stripe read answers `result` and leaves these bytes in the two
    // track buffers; nothing is written for an empty string.
    void stripe(const string &track2, const string &track3, int result = 1) {
        fake::Script s{result, {}, {{2, 100}, {3, 1}, {4, 128}, {5, 1}}};
        if (!track2.empty()) s.writes[2] = track2;
        if (!track3.empty()) s.writes[4] = track3;
        fake::script("SSSE_MagcardRead", s);
    }
    int read_no(int time_out = 30) { return RCW(lib, rcw_MagicBankCard_ReadNo)(time_out, number, msg); }
    host::Buffer number;
    host::Buffer msg{"held by the host"};
};

TEST_F(BankCard, SendsTheClampedTimeOutAndFreshTrackBuffers) {
    const std::pair<int, int> sent_for[] = {{0, 20}, {100, 20}, {5000, 20}, {INT_MAX, 20},
                                            {1, 1},  {99, 99},  {-5, -5},   {INT_MIN, INT_MIN}};
    for (auto [given, sent] : sent_for) {
        SCOPED_TRACE(given);
        fake::reset();
        stripe("", "");
        read_no(given);
        auto all = fake::calls();
        ASSERT_EQ(all.size(), 1u);
        const fake::Call &c = all[0];
        ASSERT_EQ(c.args.size(), 5u);
        EXPECT_EQ(c.args[0], rcw_word{sent});
        EXPECT_EQ(c.seen.at(2), string(100, '\0'));
        EXPECT_EQ(c.seen.at(3), string(1, '\0'));
        EXPECT_EQ(c.seen.at(4), string(128, '\0'));
        EXPECT_EQ(c.seen.at(5), string(1, '\0'));
        EXPECT_NE(c.args[2], c.args[4]);
    }
}

// One row per stripe: the bytes the service leaves in track 2 and track 3
// (terminators as written), and what the export answers.
struct Stripe {
    string track2;
    string track3;
    int code;
    string result;  // the number for code 0, else the message identifier
};

const string T(1, '\0');
const string LONG_NUMBER(124, '6');

const Stripe stripes[] = {
    // track 2 decides whenever it holds text
    {";6222021234567890=49121200000" + T, "", 0, "6222021234567890"},
    {"6222021234567890=4912" + T, "", 0, "6222021234567890"},
    {";111=2" + T, "99222=3" + T, 0, "111"},
    {"=123" + T, "", 0, ""},
    {";=123" + T, "", 0, ""},
    {"12==34" + T, "", 0, "12"},
    {"6222021234567890" + T, "", -3, "MSG_TRACK2_NOT_BANK_CARD"},
    {"6222021234567890" + T, "996222=1" + T, -3, "MSG_TRACK2_NOT_BANK_CARD"},
    // track 3 when track 2 is empty: prefix test and start of the number
    {"", "996222021234567890=1" + T, 0, "6222021234567890"},
    {"", ";996222021234567890=1" + T, 0, "6222021234567890"},
    {"", "99A123=4" + T, 0, "A123"},
    {"", "9A9123=4" + T, 0, "9123"},
    {"", "A9B123=4" + T, 0, "B123"},
    {"", ";9A123=4" + T, 0, "123"},
    {"", ";A9123=4" + T, -3, "MSG_TRACK3_NOT_BANK_CARD"},
    {"", "9AB123=4" + T, -3, "MSG_TRACK3_NOT_BANK_CARD"},
    {"", "AB9123=4" + T, -3, "MSG_TRACK3_NOT_BANK_CARD"},
    {"", "996222021234567890" + T, -3, "MSG_TRACK3_NOT_BANK_CARD"},
    // a separator before the start does not end the number
    {"", "9=9123" + T, 0, "9123"},
    {"", ";9=45=6" + T, 0, "45=6"},
    {"", ";99=" + T, 0, ""},
    // bytes above 0x7f are no sentinel, separator or '9' (each is one of
    // them with the top bit set), and reach the number as they are
    {"\xbb" "62\xbd" "22=1" + T, "", 0, "\xbb" "62\xbd" "22"},
    {"", "\xb9\xb9\xb9" "123=4" + T, -3, "MSG_TRACK3_NOT_BANK_CARD"},
    {"", "\xbb" "9" "\xb9\xb6\xc1" "=4" + T, 0, "\xb9\xb6\xc1"},
    // nothing on either track
    {"", "", -2, "MSG_STRIPE_NO_DATA"},
    {T, T, -2, "MSG_STRIPE_NO_DATA"},
    // a service that fills a buffer to its end: the last byte ends the text
    {string(99, '4') + "=", "", -3, "MSG_TRACK2_NOT_BANK_CARD"},
    {string(98, '4') + "=X", "", 0, string(98, '4')},
    {"", "99" + string(125, '5') + "=", -3, "MSG_TRACK3_NOT_BANK_CARD"},
    {"", "99" + LONG_NUMBER + "=X", 0, LONG_NUMBER},
    {"", ";99" + string(124, '7') + "8", -3, "MSG_TRACK3_NOT_BANK_CARD"},
};

TEST_F(BankCard, TrackTable) {
    for (const Stripe &s : stripes) {
        SCOPED_TRACE("track 2 \"" + s.track2 + "\", track 3 \"" + s.track3 + "\"");
        fake::reset();
        stripe(s.track2, s.track3);
        number = host::Buffer();
        msg = host::Buffer("held by the host");
        const host::Buffer number_before = number, msg_before = msg;
        EXPECT_EQ(read_no(), s.code);
        if (s.code == 0) {
            EXPECT_EQ(contents(number), overlaid(number_before, fake::terminated(s.result)));
            EXPECT_EQ(contents(msg), contents(msg_before));
        } else {
            EXPECT_EQ(contents(msg), overlaid(msg_before, host::expected(s.result)));
            EXPECT_EQ(contents(number), contents(number_before));
        }
        EXPECT_TRUE(fake::calls_to("IC_GetErrorMessage").empty());
    }
}

TEST_F(BankCard, AFailedReadIgnoresTheTracks) {
    stripe(";6222=1" + T, "99123=4" + T, 0);
    msg = host::Buffer(string(60, 'x'));
    const host::Buffer before = msg;
    EXPECT_EQ(read_no(), -1);
    EXPECT_EQ(contents(msg), overlaid(before, host::expected("MSG_STRIPE_READ_FAILED")));
    EXPECT_TRUE(number.untouched_from(0));
    EXPECT_EQ(fake::calls().size(), 1u);
}

TEST_F(BankCard, NullBuffersReceiveNothing) {
    const host::Buffer before = msg;
    stripe(";6222=1" + T, "");
    EXPECT_EQ(RCW(lib, rcw_MagicBankCard_ReadNo)(30, nullptr, msg), 0);
    stripe("6222" + T, "");
    EXPECT_EQ(RCW(lib, rcw_MagicBankCard_ReadNo)(30, number, nullptr), -3);
    stripe("", "", 0);
    EXPECT_EQ(RCW(lib, rcw_MagicBankCard_ReadNo)(30, number, nullptr), -1);
    EXPECT_EQ(contents(msg), contents(before));
    EXPECT_TRUE(number.untouched_from(0));
}

using UnboundBankCard = host::UnboundTest;

TEST_F(UnboundBankCard, AnswersAsAFailedReadAndCallsNothing) {
    host::Buffer number, msg("held by the host");
    const host::Buffer before = msg;
    EXPECT_EQ(RCW(lib, rcw_MagicBankCard_ReadNo)(30, number, msg), -1);
    EXPECT_EQ(contents(msg), overlaid(before, host::expected("MSG_STRIPE_READ_FAILED")));
    EXPECT_TRUE(number.untouched_from(0));
    EXPECT_TRUE(fake::calls().empty());
}
