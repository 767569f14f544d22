// Raw stripe and PIN-pad reads, and the bank-card number taken from the
// stripe's track 2 or track 3.
#include <climits>
#include <functional>
#include <vector>

#include "../fakes/recorder.h"
#include "host.h"

namespace {

using Words = std::vector<rcw_word>;
using std::string;

rcw_word w(int n) { return static_cast<rcw_word>(~static_cast<uintptr_t>(n)); }
rcw_word ptr(const void *p) { return reinterpret_cast<rcw_word>(p); }

// --- raw reads ---------------------------------------------------------------

struct RawRead {
    const char *name;
    const char *entry;
    // Calls the export with time-out t; the parameters it must not read hold
    // nulls and odd values.
    std::function<int(host::Library &, int t, char *msg)> invoke;
    Words after_time_out;  // what follows the time-out in the service's arguments
};

const RawRead stripe_reads[] = {
    {"rcw_readmagicopencard_local", "SSSE_MagcardRead",
     [](host::Library &l, int t, char *m) {
         return RCW(l, rcw_readmagicopencard_local)(0, w(2), 0, t, w(5), w(6), w(7), w(8), w(9), m);
     },
     {w(5), w(6), w(7), w(8)}},
    {"rcw_readmagicextendopencard_local", "SSSE_MagcardReadExtend",
     [](host::Library &l, int t, char *m) {
         return RCW(l, rcw_readmagicextendopencard_local)(w(1), 0, w(3), t, w(5), w(6), w(7), w(8), w(9), w(10), 0,
                                                          m);
     },
     {w(5), w(6), w(7), w(8), w(9), w(10)}},
};

class StripeReadTest : public host::BoundTest, public testing::WithParamInterface<RawRead> {};

TEST_P(StripeReadTest, TimeOutsOutsideOneToNinetyNineBecomeTwenty) {
    const RawRead &read = GetParam();
    const std::pair<int, int> sent_for[] = {{0, 20},   {-1, 20}, {INT_MIN, 20}, {100, 20}, {5000, 20},
                                            {INT_MAX, 20}, {1, 1}, {99, 99},   {42, 42}};
    for (auto [given, sent] : sent_for) {
        fake::reset();
        fake::script(read.entry, {1, {}, {}});
        host::Buffer msg;
        EXPECT_EQ(read.invoke(lib, given, msg), 0) << given;
        auto calls = fake::calls();
        ASSERT_EQ(calls.size(), 1u);
        Words want{sent};
        want.insert(want.end(), read.after_time_out.begin(), read.after_time_out.end());
        EXPECT_EQ(calls[0].args, want) << given;
        EXPECT_TRUE(msg.untouched_from(0));
    }
}

TEST_P(StripeReadTest, ANoGivesMinusOneWithTheDriverTextAloneEvenWhenEmpty) {
    const RawRead &read = GetParam();
    for (const string driver : {"stripe unreadable", ""}) {
        fake::reset();
        fake::script(read.entry, {0, {}, {}});
        fake::driver_text(driver);
        host::Buffer msg(string(" previous message\0", 18));
        EXPECT_EQ(read.invoke(lib, 5, msg), -1);
        string written = fake::terminated(driver);
        EXPECT_EQ(msg.head(written.size()), written);
        EXPECT_EQ(msg.head(18).substr(written.size()), string(" previous message\0", 18).substr(written.size()));
        auto asked = fake::calls_to("IC_GetErrorMessage");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].args, Words{ptr(msg.bytes)});
    }
}

INSTANTIATE_TEST_SUITE_P(Exports, StripeReadTest, testing::ValuesIn(stripe_reads),
                         [](const testing::TestParamInfo<RawRead> &info) { return string(info.param.name); });

class PinPadTest : public host::BoundTest {
protected:
    int read(rcw_word p4, char *msg) {
        return RCW(lib, rcw_readopenpinpad_local)(w(1), 0, w(3), p4, w(5), 0, msg);
    }
};

TEST_F(PinPadTest, HandsOnParametersFourAndFiveUnchanged) {
    for (rcw_word p4 : {rcw_word{0}, rcw_word{-1}, rcw_word{500}, w(4)}) {
        fake::reset();
        fake::script("SSSE_PinpadRead", {-1, {}, {}});
        host::Buffer msg;
        EXPECT_EQ(read(p4, msg), 0);
        auto calls = fake::calls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].args, (Words{p4, w(5)}));
        EXPECT_TRUE(msg.untouched_from(0));
    }
}

TEST_F(PinPadTest, ANoGivesTheDriverTextOrTheFallbackForAnEmptyOne) {
    const std::pair<string, string> shown_for[] = {
        {"pin pad busy", fake::terminated("pin pad busy")},
        {" blank-led", fake::terminated(" blank-led")},
        {"", host::expected("MSG_PIN_TIMEOUT_OR_LENGTH")},
    };
    for (const auto &[driver, want] : shown_for) {
        fake::reset();
        fake::script("SSSE_PinpadRead", {0, {}, {}});
        fake::driver_text(driver);
        host::Buffer msg;
        EXPECT_EQ(read(w(4), msg), -1);
        EXPECT_EQ(msg.head(want.size()), want);
        EXPECT_TRUE(msg.untouched_from(want.size()));
    }
}

TEST(RawReadUnbound, ReportNotLoadedAndCallNothing) {
    fake::reset();
    host::Library unbound("no_service");
    std::vector<std::function<int(char *)>> reads;
    for (const RawRead &r : stripe_reads)
        reads.push_back([&unbound, read = &r](char *m) { return read->invoke(unbound, 5, m); });
    reads.push_back([&](char *m) { return RCW(unbound, rcw_readopenpinpad_local)(0, 0, 0, 1, 2, 0, m); });
    for (auto &read : reads) {
        host::Buffer msg;
        EXPECT_EQ(read(msg), -1);
        EXPECT_EQ(msg.head(49), host::expected("MSG_NOT_LOADED"));
        EXPECT_TRUE(msg.untouched_from(49));
    }
    EXPECT_TRUE(fake::calls().empty());
}

// --- bank-card number --------------------------------------------------------

class BankCardTest : public host::BoundTest {
protected:
    // The stripe read succeeds (or not) and leaves these bytes in the two
    // track buffers; nothing is written for an empty string.
    void stripe(const string &track2, const string &track3, int result = 1) {
        fake::Script s{result, {}, {{2, 100}, {3, 1}, {4, 128}, {5, 1}}};
        if (!track2.empty()) s.writes[2] = track2;
        if (!track3.empty()) s.writes[4] = track3;
        fake::script("SSSE_MagcardRead", s);
    }
    int read_no(int time_out = 30) { return RCW(lib, rcw_MagicBankCard_ReadNo)(time_out, number, msg); }
    host::Buffer number{"", '\x77'};
    host::Buffer msg;
};

TEST_F(BankCardTest, SendsTheClampedTimeOutAndFreshTrackBuffers) {
    const std::pair<int, int> sent_for[] = {{0, 20},   {100, 20},   {5000, 20}, {INT_MAX, 20},
                                            {1, 1},    {99, 99},    {-5, -5},   {INT_MIN, INT_MIN}};
    for (auto [given, sent] : sent_for) {
        fake::reset();
        stripe("", "");
        read_no(given);
        auto calls = fake::calls();
        ASSERT_EQ(calls.size(), 1u);
        const fake::Call &c = calls[0];
        ASSERT_EQ(c.args.size(), 5u);
        EXPECT_EQ(c.args[0], rcw_word{sent}) << given;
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

const string T = string(1, '\0');
const string LONG_NUMBER = string(124, '6');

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

TEST_F(BankCardTest, TrackTable) {
    for (const Stripe &s : stripes) {
        SCOPED_TRACE("track 2 \"" + s.track2 + "\", track 3 \"" + s.track3 + "\"");
        fake::reset();
        stripe(s.track2, s.track3);
        number = host::Buffer("", '\x77');
        msg = host::Buffer();
        EXPECT_EQ(read_no(), s.code);
        if (s.code == 0) {
            EXPECT_EQ(number.head(s.result.size() + 1), fake::terminated(s.result));
            EXPECT_TRUE(number.untouched_from(s.result.size() + 1, '\x77'));
            EXPECT_TRUE(msg.untouched_from(0));
        } else {
            string text = host::expected(s.result);
            EXPECT_EQ(msg.head(text.size()), text);
            EXPECT_TRUE(msg.untouched_from(text.size()));
            EXPECT_TRUE(number.untouched_from(0, '\x77'));
        }
        EXPECT_TRUE(fake::calls_to("IC_GetErrorMessage").empty());
    }
}

TEST_F(BankCardTest, AFailedReadIgnoresTheTracks) {
    stripe(";6222=1" + T, "99123=4" + T, 0);
    msg = host::Buffer(string(60, 'x'));
    EXPECT_EQ(read_no(), -1);
    string text = host::expected("MSG_STRIPE_READ_FAILED");
    EXPECT_EQ(msg.head(60), text + string(60 - text.size(), 'x'));
    EXPECT_TRUE(number.untouched_from(0, '\x77'));
    EXPECT_EQ(fake::calls().size(), 1u);
}

TEST_F(BankCardTest, NullBuffersReceiveNothing) {
    stripe(";6222=1" + T, "");
    EXPECT_EQ(RCW(lib, rcw_MagicBankCard_ReadNo)(30, nullptr, msg), 0);
    stripe("6222" + T, "");
    EXPECT_EQ(RCW(lib, rcw_MagicBankCard_ReadNo)(30, number, nullptr), -3);
    stripe("", "", 0);
    EXPECT_EQ(RCW(lib, rcw_MagicBankCard_ReadNo)(30, number, nullptr), -1);
    EXPECT_TRUE(msg.untouched_from(0));
    EXPECT_TRUE(number.untouched_from(0, '\x77'));
}

TEST(BankCardUnbound, AnswersAsAFailedReadAndCallsNothing) {
    fake::reset();
    host::Library unbound("no_service");
    host::Buffer number("", '\x77'), msg;
    EXPECT_EQ(RCW(unbound, rcw_MagicBankCard_ReadNo)(30, number, msg), -1);
    string text = host::expected("MSG_STRIPE_READ_FAILED");
    EXPECT_EQ(msg.head(text.size()), text);
    EXPECT_TRUE(msg.untouched_from(text.size()));
    EXPECT_TRUE(number.untouched_from(0, '\x77'));
    EXPECT_TRUE(fake::calls().empty());
}

}  // namespace
