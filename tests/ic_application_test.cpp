// The financial IC application: every word goes to the card service with the
// message buffer last, the result comes back unchanged, and after a failure
// the reader driver's text replaces only a blank-led message.
#include <climits>
#include <functional>

#include "cases.h"

// One export under test: its name, the card-service entry point it must call, how many words come
// before the message buffer, and a closure that calls the export with arg(1) up to arg(words) and
// then the buffer.
struct Member {
    const char *name;
    const char *entry;
    unsigned words;  // before the message buffer
    std::function<int(char *)> run;
};

using host::arg;

// The closures capture lib by reference, so the returned list must not outlive the library it was
// built from.
std::vector<Member> members(const host::Library &lib) {
    return {
        {"RCW_ICGetInfo", "SSSE_ICGetInfo", 4,
         [&](char *msg) { return RCW(lib, RCW_ICGetInfo)(arg(1), arg(2), arg(3), arg(4), msg); }},
        {"RCW_ICPurchase", "SSSE_ICPurchase", 11,
         [&](char *msg) {
             return RCW(lib, RCW_ICPurchase)(arg(1), arg(2), arg(3), arg(4), arg(5), arg(6), arg(7), arg(8), arg(9),
                                             arg(10), arg(11), msg);
         }},
        {"RCW_ICPurchaseCS", "SSSE_ICPurchaseCS", 11,
         [&](char *msg) {
             return RCW(lib, RCW_ICPurchaseCS)(arg(1), arg(2), arg(3), arg(4), arg(5), arg(6), arg(7), arg(8), arg(9),
                                               arg(10), arg(11), msg);
         }},
        {"RCW_ICTransLog", "SSSE_ICTransLog", 3,
         [&](char *msg) { return RCW(lib, RCW_ICTransLog)(arg(1), arg(2), arg(3), msg); }},
    };
}

// One scenario, run against every member in turn, so all four exports must treat the message
// buffer alike.
struct Outcome {
    const char *name;
    std::string held;           // the host's text in the buffer before the call
    const char *service_wrote;  // written into the buffer by the card service, or nullptr
    int result;
    std::string driver;  // the reader driver's error text
    const char *head;    // what the buffer then starts with, or nullptr: as the service left it
};

// 499 bytes plus the terminator make the longest driver text the cases feed, so it checks that the
// whole text reaches the buffer.
const std::string longest_driver_text(499, 'd');

// The check runs on what the service left, not on what the host held.
// ServiceBlankLedTextIsReplaced starts from "host", but the service writes " service", so the text
// is replaced. ServiceTextIsKept starts from " host", but the service overwrites it, so it is
// kept. A success is never replaced, even when blank-led. An empty buffer is not blank-led. A lead
// of two non-ASCII bytes does not count as a blank. INT_MIN counts as a failure like any nonzero
// result.
const Outcome outcomes[] = {
    {"SuccessKeepsABlank", " blank", nullptr, 0, "reader text", nullptr},
    {"SuccessKeepsTheServiceText", "", " service text", 0, "reader text", nullptr},
    {"BlankLedIsReplaced", " held by the host", nullptr, -1, "reader text", "reader text"},
    {"OtherTextIsKept", "service says no", nullptr, 3, "reader text", nullptr},
    {"FullWidthBlankLedIsKept", "\xa1\xa1" "host", nullptr, -1, "reader text", nullptr},
    {"EmptyStaysEmpty", "", nullptr, 7, "reader text", nullptr},
    {"EmptyDriverTextEmptiesABlankLed", " x", nullptr, -2, "", ""},
    {"ServiceBlankLedTextIsReplaced", "host", " service", -1, "reader text", "reader text"},
    {"ServiceTextIsKept", " host", "service text", 5, "reader text", nullptr},
    {"LowestResult", " ", nullptr, INT_MIN, "reader text", "reader text"},
    {"LongestDriverText", " ", nullptr, 1, longest_driver_text, longest_driver_text.c_str()},
};

class ICApplication : public host::BoundTest, public testing::WithParamInterface<Outcome> {};

// Lets googletest name a failing case by its name field instead of dumping the struct's bytes.
void PrintTo(const Outcome &o, std::ostream *os) { *os << o.name; }

using Financial = host::BoundTest;
using UnboundFinancial = host::UnboundTest;

TEST_P(ICApplication, ReturnsTheResultAndReplacesOnlyABlankLedMessage) {
    const Outcome &o = GetParam();
    for (const Member &m : members(lib)) {
        SCOPED_TRACE(m.name);
        fake::reset();
        fake::Script script{o.result, {}, {}};
        // The fake counts argument slots from 1, so m.words + 1 is the message buffer. For
        // RCW_ICGetInfo that is slot 5.
        if (o.service_wrote) script.writes[m.words + 1] = fake::terminated(o.service_wrote);
        fake::script(m.entry, script);
        fake::driver_text(o.driver);

        host::Buffer msg(o.held);
        // Models the buffer as the service leaves it: the service text and its terminator are
        // copied over the start, and any longer host text survives behind them.
        host::Buffer after_service = msg;
        if (o.service_wrote) {
            std::string w = fake::terminated(o.service_wrote);
            std::copy(w.begin(), w.end(), after_service.bytes);
        }

        EXPECT_EQ(m.run(msg), o.result);
        // On replacement the driver text and its terminator overlay the service's result.
        // Otherwise the buffer must equal what the service left, byte for byte.
        EXPECT_EQ(host::contents(msg), o.head ? host::overlaid(after_service, fake::terminated(o.head))
                                              : host::contents(after_service));
        auto all = fake::calls();
        // Every nonzero result fetches the driver text, even when the message is then kept, as in
        // OtherTextIsKept. A success makes only the service call.
        ASSERT_EQ(all.size(), o.result != 0 ? 2u : 1u);
        EXPECT_EQ(all[0].entry, m.entry);
        if (o.result != 0) {
            EXPECT_EQ(all[1].entry, "IC_GetErrorMessage");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Outcomes, ICApplication, testing::ValuesIn(outcomes),
                         [](const testing::TestParamInfo<Outcome> &info) { return std::string(info.param.name); });

TEST_F(Financial, HandsEveryWordOnWithTheMessageBufferLast) {
    for (const Member &m : members(lib)) {
        fake::reset();
        host::Buffer msg;
        m.run(msg);
        auto received = fake::calls_to(m.entry);
        ASSERT_EQ(received.size(), 1u) << m.name;
        std::vector<rcw_word> passed = host::args(m.words);
        // The buffer's address goes to the service as the last word, so the test compares
        // pointers, not contents.
        passed.push_back(host::word(msg.bytes));
        EXPECT_EQ(received[0].args, passed) << m.name;
    }
}

// Unbound, each member answers -1 and overlays the not-loaded text, whatever the buffer held.
TEST_F(UnboundFinancial, ReportsNotLoadedAndCallsNothing) {
    for (const Member &m : members(lib)) {
        host::Buffer msg(" held");
        const host::Buffer before = msg;
        EXPECT_EQ(m.run(msg), -1) << m.name;
        EXPECT_EQ(host::contents(msg), host::overlaid(before, host::expected("MSG_NOT_LOADED"))) << m.name;
    }
    EXPECT_TRUE(fake::calls().empty());
}
