// Card-holder record queries: region and branch tests, the parameters the
// card service receives, its result passed through, and the driver's text
// joined to the message buffer by the blank rule after a failure.
#include <functional>

#include "cases.h"

using host::arg;
using host::contents;
using host::overlaid;
using host::word;
using std::string;

struct Query {
    const char *name;
    const char *entry;
    // Runs the export with parameters 3 on holding arg(3), arg(4), ...
    std::function<int(const host::Library &, const char *region, const char *branch, char *msg)> run;
    bool hands_on_branch;  // parameters 2 and 3 reach the service
    unsigned last_word;    // the parameter before the message buffer
};

void PrintTo(const Query &q, std::ostream *os) { *os << q.name; }

const Query queries[] = {
    {"rcw_readopencardno_local", "SSSE_GetRCWCardnoExtend",
     [](const host::Library &l, const char *r, const char *b, char *m) {
         return RCW(l, rcw_readopencardno_local)(r, b, arg(3), arg(4), arg(5), arg(6), m);
     },
     true, 6},
    {"rcw_readopencardidentifier_local", "SSSE_GetRCWCardIdentifierExtend",
     [](const host::Library &l, const char *r, const char *b, char *m) {
         return RCW(l, rcw_readopencardidentifier_local)(r, b, arg(3), arg(4), arg(5), arg(6), arg(7), m);
     },
     true, 7},
    {"rcw_readopencardinfo_local", "SSSE_GetRCWCardInfoExtend",
     [](const host::Library &l, const char *r, const char *b, char *m) {
         return RCW(l, rcw_readopencardinfo_local)(r, b, arg(3), arg(4), arg(5), arg(6), arg(7), arg(8), arg(9),
                                                   arg(10), arg(11), arg(12), arg(13), arg(14), arg(15), arg(16),
                                                   m);
     },
     true, 16},
    {"rcw_readopencardbasinfo_local", "SSSE_GetCardBasInfo",
     [](const host::Library &l, const char *r, const char *b, char *m) {
         return RCW(l, rcw_readopencardbasinfo_local)(r, b, arg(3), arg(4), arg(5), arg(6), arg(7), arg(8), arg(9),
                                                      arg(10), arg(11), arg(12), arg(13), arg(14), arg(15), arg(16),
                                                      arg(17), arg(18), arg(19), m);
     },
     false, 19},
    {"rcw_readopencardobscurename_local", "SSSE_GetRCWCardObscureName",
     [](const host::Library &l, const char *r, const char *b, char *m) {
         return RCW(l, rcw_readopencardobscurename_local)(r, b, arg(3), arg(4), arg(5), m);
     },
     false, 5},
};

std::vector<rcw_word> service_gets(const Query &q, const char *region, const char *branch, const char *msg) {
    std::vector<rcw_word> words{word(region)};
    if (q.hands_on_branch) words.push_back(word(branch));
    for (unsigned n = q.hands_on_branch ? 3 : 4; n <= q.last_word; ++n) words.push_back(arg(n));
    words.push_back(word(msg));
    return words;
}

// The message buffer is the service's last argument.
int message_argument(const Query &q) { return static_cast<int>(service_gets(q, "", "", nullptr).size()); }

class CardRecord : public host::BoundTest, public testing::WithParamInterface<Query> {};
using UnboundCardRecord = host::UnboundTest;

TEST_P(CardRecord, SuccessHandsOnTheParametersAndKeepsWhatTheServiceWrote) {
    const Query &q = GetParam();
    const char region[] = "350481", branch[] = "0701";
    fake::script(q.entry, {0, {{message_argument(q), fake::terminated("from service")}}, {{1, 0}}});
    host::Buffer msg("held by the host");
    const host::Buffer before = msg;
    EXPECT_EQ(q.run(lib, region, branch, msg), 0);
    auto all = fake::calls();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].entry, q.entry);
    EXPECT_EQ(all[0].args, service_gets(q, region, branch, msg));
    EXPECT_EQ(all[0].seen[1], "350481");
    EXPECT_EQ(contents(msg), overlaid(before, fake::terminated("from service")));
}

TEST_P(CardRecord, RegionThenBranchTestsStopTheCall) {
    const Query &q = GetParam();
    struct Case {
        const char *region;
        const char *branch;
        const char *refusal;  // nullptr: the service is called
    };
    const Case cases[] = {
        {"35", "0701", nullptr},
        {"35", "\xcd\xf8\xb5\xe3", nullptr},  // two double-byte characters
        {"3", "0701", "MSG_BAD_REGION"},
        {"", "0701", "MSG_BAD_REGION"},
        {"36", "0701", "MSG_BAD_REGION"},
        {"53", "0701", "MSG_BAD_REGION"},
        {nullptr, "0701", "MSG_BAD_REGION"},
        {"3X", "070", "MSG_BAD_REGION"},  // the region is tested first
        {"35", "070", "MSG_BRANCH_CODE_LENGTH"},
        {"35", "07011", "MSG_BRANCH_CODE_LENGTH"},
        {"35", "", "MSG_BRANCH_CODE_LENGTH"},
        {"35", nullptr, "MSG_BRANCH_CODE_LENGTH"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(string(c.region ? c.region : "(null)") + " / " + (c.branch ? c.branch : "(null)"));
        fake::reset();
        fake::script(q.entry, {0, {}, {}});
        host::Buffer msg("an older and much longer text than any refusal");
        const host::Buffer before = msg;
        if (c.refusal == nullptr) {
            EXPECT_EQ(q.run(lib, c.region, c.branch, msg), 0);
            EXPECT_EQ(fake::calls_to(q.entry).size(), 1u);
            EXPECT_EQ(contents(msg), contents(before));
        } else {
            EXPECT_EQ(q.run(lib, c.region, c.branch, msg), -1);
            EXPECT_EQ(contents(msg), overlaid(before, host::expected(c.refusal)));
            EXPECT_TRUE(fake::calls().empty());
        }
    }
}

TEST_P(CardRecord, FailurePassesTheCodeThroughAndJoinsTheDriverTextByTheBlankRule) {
    const Query &q = GetParam();
    struct Case {
        string start;    // the caller's text
        string service;  // what the service writes into the buffer, if anything
        string driver;
        string written;  // the bytes then found over the buffer's start
    };
    const Case cases[] = {
        {" old text", "", "DRV", string("DRV\0", 4)},
        {"abc", "", "DRV", string("abcDRV\0", 7)},
        {"\xa1\xa1" "abc", "", "DRV", string("\xa1\xa1" "abcDRV\0", 9)},  // a full-width blank is no blank
        {"", "", "DRV", string("DRV\0", 4)},
        {"abc", string(" svc\0", 5), "DRV", string("DRV\0\0", 5)},
        {" ", string("svc\0", 4), "DRV", string("svcDRV\0", 7)},
        {" old", "", "", string("\0", 1)},
        {"abc", "", "", string("abc\0", 4)},
        {"abc", "", string(499, 'd'), "abc" + string(499, 'd') + '\0'},
    };
    for (int code : {-1, 5}) {
        for (const Case &c : cases) {
            SCOPED_TRACE("\"" + c.start + "\" answering " + std::to_string(code));
            fake::reset();
            fake::Script service{code, {}, {}};
            if (!c.service.empty()) service.writes[message_argument(q)] = c.service;
            fake::script(q.entry, service);
            fake::driver_text(c.driver);
            host::Buffer msg(c.start);
            const host::Buffer before = msg;
            EXPECT_EQ(q.run(lib, "35", "0701", msg), code);
            EXPECT_EQ(contents(msg), overlaid(before, c.written));
            EXPECT_EQ(fake::calls_to("IC_GetErrorMessage").size(), 1u);
        }
    }
}

TEST_P(CardRecord, ANullMessageBufferReceivesNothing) {
    const Query &q = GetParam();
    EXPECT_EQ(q.run(lib, "12", "0701", nullptr), -1);
    fake::script(q.entry, {3, {}, {}});
    EXPECT_EQ(q.run(lib, "35", "0701", nullptr), 3);
    EXPECT_TRUE(fake::calls_to("IC_GetErrorMessage").empty());
}

INSTANTIATE_TEST_SUITE_P(Exports, CardRecord, testing::ValuesIn(queries),
                         [](const testing::TestParamInfo<Query> &info) { return string(info.param.name); });

TEST_F(UnboundCardRecord, ReportsNotLoadedBeforeAnyTestAndCallsNothing) {
    for (const Query &q : queries) {
        host::Buffer msg("held by the host");
        const host::Buffer before = msg;
        EXPECT_EQ(q.run(lib, "99", "", msg), -1) << q.name;
        EXPECT_EQ(contents(msg), overlaid(before, host::expected("MSG_NOT_LOADED"))) << q.name;
    }
    EXPECT_TRUE(fake::calls().empty());
}
