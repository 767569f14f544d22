// Card-holder record queries: region and branch tests, the parameters the
// card service receives, its result passed through, and the driver's text
// joined to the message buffer by the blank rule after a failure.
#include <functional>
#include <vector>

#include "../fakes/recorder.h"
#include "host.h"

namespace {

using Words = std::vector<rcw_word>;

// Parameter n as a word that shows every bit: all ones but n.
rcw_word w(int n) { return static_cast<rcw_word>(~static_cast<uintptr_t>(n)); }
rcw_word ptr(const void *p) { return reinterpret_cast<rcw_word>(p); }

Words from_to(int first, int last) {
    Words words;
    for (int n = first; n <= last; ++n) words.push_back(w(n));
    return words;
}

struct Query {
    const char *name;
    const char *entry;
    std::function<int(host::Library &, const char *region, const char *branch, char *msg)> invoke;
    bool hands_on_branch;  // parameters 2 and 3 reach the service
    int last_word;         // the parameter before the message buffer
};

const Query queries[] = {
    {"rcw_readopencardno_local", "SSSE_GetRCWCardnoExtend",
     [](host::Library &l, const char *r, const char *b, char *m) {
         return RCW(l, rcw_readopencardno_local)(r, b, w(3), w(4), w(5), w(6), m);
     },
     true, 6},
    {"rcw_readopencardidentifier_local", "SSSE_GetRCWCardIdentifierExtend",
     [](host::Library &l, const char *r, const char *b, char *m) {
         return RCW(l, rcw_readopencardidentifier_local)(r, b, w(3), w(4), w(5), w(6), w(7), m);
     },
     true, 7},
    {"rcw_readopencardinfo_local", "SSSE_GetRCWCardInfoExtend",
     [](host::Library &l, const char *r, const char *b, char *m) {
         return RCW(l, rcw_readopencardinfo_local)(r, b, w(3), w(4), w(5), w(6), w(7), w(8), w(9), w(10), w(11),
                                                   w(12), w(13), w(14), w(15), w(16), m);
     },
     true, 16},
    {"rcw_readopencardbasinfo_local", "SSSE_GetCardBasInfo",
     [](host::Library &l, const char *r, const char *b, char *m) {
         return RCW(l, rcw_readopencardbasinfo_local)(r, b, w(3), w(4), w(5), w(6), w(7), w(8), w(9), w(10), w(11),
                                                      w(12), w(13), w(14), w(15), w(16), w(17), w(18), w(19), m);
     },
     false, 19},
    {"rcw_readopencardobscurename_local", "SSSE_GetRCWCardObscureName",
     [](host::Library &l, const char *r, const char *b, char *m) {
         return RCW(l, rcw_readopencardobscurename_local)(r, b, w(3), w(4), w(5), m);
     },
     false, 5},
};

Words service_gets(const Query &q, const char *region, const char *branch, const char *msg) {
    Words words{ptr(region)};
    if (q.hands_on_branch) words.push_back(ptr(branch));
    for (rcw_word x : from_to(q.hands_on_branch ? 3 : 4, q.last_word)) words.push_back(x);
    words.push_back(ptr(msg));
    return words;
}

class CardRecordTest : public host::BoundTest, public testing::WithParamInterface<Query> {};

TEST_P(CardRecordTest, SuccessHandsOnTheParametersAndKeepsWhatTheServiceWrote) {
    const Query &q = GetParam();
    const char region[] = "350481", branch[] = "0701";
    int msg_arg = static_cast<int>(service_gets(q, region, branch, nullptr).size());
    fake::script(q.entry, {0, {{msg_arg, fake::terminated("from service")}}, {{1, 0}}});
    host::Buffer msg;
    EXPECT_EQ(q.invoke(lib, region, branch, msg), 0);
    auto calls = fake::calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].entry, q.entry);
    EXPECT_EQ(calls[0].args, service_gets(q, region, branch, msg));
    EXPECT_EQ(calls[0].seen[1], "350481");
    EXPECT_EQ(msg.head(13), fake::terminated("from service"));
    EXPECT_TRUE(msg.untouched_from(13));
}

TEST_P(CardRecordTest, RegionThenBranchTestsStopTheCall) {
    const Query &q = GetParam();
    const std::string region_bad = host::expected("MSG_BAD_REGION");
    const std::string branch_bad = host::expected("MSG_BRANCH_CODE_LENGTH");
    struct Case {
        const char *region;
        const char *branch;
        std::string want;  // empty: the service is called
    };
    const Case cases[] = {
        {"35", "0701", ""},
        {"35", "\xcd\xf8\xb5\xe3", ""},  // two double-byte characters
        {"3", "0701", region_bad},
        {"", "0701", region_bad},
        {"36", "0701", region_bad},
        {"53", "0701", region_bad},
        {nullptr, "0701", region_bad},
        {"3X", "070", region_bad},
        {"35", "070", branch_bad},
        {"35", "07011", branch_bad},
        {"35", "", branch_bad},
        {"35", nullptr, branch_bad},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.region ? c.region : "(null)") + " / " + (c.branch ? c.branch : "(null)"));
        fake::reset();
        fake::script(q.entry, {0, {}, {}});
        host::Buffer msg;
        int r = q.invoke(lib, c.region, c.branch, msg);
        if (c.want.empty()) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(fake::calls_to(q.entry).size(), 1u);
            EXPECT_TRUE(msg.untouched_from(0));
        } else {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(msg.head(c.want.size()), c.want);
            EXPECT_TRUE(msg.untouched_from(c.want.size()));
            EXPECT_TRUE(fake::calls().empty());
        }
    }
}

TEST_P(CardRecordTest, FailurePassesTheCodeThroughAndJoinsTheDriverTextByTheBlankRule) {
    const Query &q = GetParam();
    int msg_arg = static_cast<int>(service_gets(q, "", "", nullptr).size());
    struct Case {
        std::string start;    // the caller's buffer, terminator included
        std::string service;  // what the service writes into it, if anything
        std::string driver;
        std::string want;  // the buffer's first bytes afterwards; the rest untouched
    };
    using std::string;
    const Case cases[] = {
        {string(" old text\0", 10), "", "DRV", string("DRV\0 text\0", 10)},
        {string("abc\0", 4), "", "DRV", string("abcDRV\0", 7)},
        {string("\0", 1), "", "DRV", string("DRV\0", 4)},
        {string("abc\0", 4), string(" svc\0", 5), "DRV", string("DRV\0\0", 5)},
        {string(" \0", 2), string("svc\0", 4), "DRV", string("svcDRV\0", 7)},
        {string(" old\0", 5), "", "", string("\0old\0", 5)},
        {string("abc\0", 4), "", "", string("abc\0", 4)},
        {string("abc\0", 4), "", string(499, 'd'), "abc" + string(499, 'd') + '\0'},
    };
    for (int code : {-1, 5}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.start + " / " + std::to_string(code));
            fake::reset();
            fake::Script service{code, {}, {}};
            if (!c.service.empty()) service.writes[msg_arg] = c.service;
            fake::script(q.entry, service);
            fake::driver_text(c.driver);
            host::Buffer msg(c.start);
            EXPECT_EQ(q.invoke(lib, "35", "0701", msg), code);
            EXPECT_EQ(msg.head(c.want.size()), c.want);
            EXPECT_TRUE(msg.untouched_from(c.want.size()));
            EXPECT_EQ(fake::calls_to("IC_GetErrorMessage").size(), 1u);
        }
    }
}

TEST_P(CardRecordTest, ANullMessageBufferReceivesNothing) {
    const Query &q = GetParam();
    EXPECT_EQ(q.invoke(lib, "12", "0701", nullptr), -1);
    fake::script(q.entry, {3, {}, {}});
    EXPECT_EQ(q.invoke(lib, "35", "0701", nullptr), 3);
    EXPECT_TRUE(fake::calls_to("IC_GetErrorMessage").empty());
}

INSTANTIATE_TEST_SUITE_P(Exports, CardRecordTest, testing::ValuesIn(queries),
                         [](const testing::TestParamInfo<Query> &info) { return std::string(info.param.name); });

TEST(CardRecordUnbound, ReportsNotLoadedBeforeAnyTestAndCallsNothing) {
    fake::reset();
    host::Library unbound("no_service");
    for (const Query &q : queries) {
        host::Buffer msg;
        EXPECT_EQ(q.invoke(unbound, "99", "", msg), -1) << q.name;
        EXPECT_EQ(msg.head(49), host::expected("MSG_NOT_LOADED")) << q.name;
        EXPECT_TRUE(msg.untouched_from(49)) << q.name;
    }
    EXPECT_TRUE(fake::calls().empty());
}

}  // namespace
