// Authorisation information: the branch code reaches the card service packed
// to its first and last four bytes, the other words unchanged, the result
// unchanged; the reader driver is never asked for its text.
#include <climits>
#include <functional>

#include "cases.h"

namespace {

using host::arg;

struct Member {
    const char *name;
    const char *entry;
    unsigned words;  // between the branch code and the message buffer
    std::function<int(const char *, char *)> run;
};

std::vector<Member> members(const host::Library &lib) {
    return {
        {"rcw_getauthinfo", "stGetAuthInfo", 3,
         [&](const char *branch, char *msg) { return RCW(lib, rcw_getauthinfo)(branch, arg(2), arg(3), arg(4), msg); }},
        {"rcw_getcardnoauthinfo", "stGetCardNoAuthInfo", 5,
         [&](const char *branch, char *msg) {
             return RCW(lib, rcw_getcardnoauthinfo)(branch, arg(2), arg(3), arg(4), arg(5), arg(6), msg);
         }},
    };
}

// arg(2), ... as many as the member hands on behind the packed code.
std::vector<rcw_word> words_behind_branch(const Member &m) {
    std::vector<rcw_word> words;
    for (unsigned n = 2; n < 2 + m.words; ++n) words.push_back(arg(n));
    return words;
}

using Authorisation = host::BoundTest;
using UnboundAuthorisation = host::UnboundTest;

}  // namespace

TEST_F(Authorisation, PacksTheBranchCodeToItsFirstAndLastFourBytes) {
    struct Packing {
        std::string branch;
        std::string packed;  // the ten bytes the entry point sees
    };
    const Packing packings[] = {
        {"ABCDEFGH", std::string("ABCDEFGH\0\0", 10)},
        {"ABCDEFGHI", std::string("ABCDFGHI\0\0", 10)},
        {"ABCDEFGHIJKL", std::string("ABCDIJKL\0\0", 10)},
        {"0123456789abcdefghijklmnopqrstuvwxyz", std::string("0123wxyz\0\0", 10)},
        // four double-byte characters are eight bytes
        {"\xcd\xf8\xb5\xe3\xb1\xe0\xc2\xeb", std::string("\xcd\xf8\xb5\xe3\xb1\xe0\xc2\xeb\0\0", 10)},
    };
    for (const Member &m : members(lib)) {
        for (const Packing &p : packings) {
            SCOPED_TRACE(std::string(m.name) + " with " + p.branch);
            fake::reset();
            fake::script(m.entry, {0, {}, {{1, 10}}});
            host::Buffer msg;
            EXPECT_EQ(m.run(p.branch.c_str(), msg), 0);
            auto received = fake::calls_to(m.entry);
            ASSERT_EQ(received.size(), 1u);
            EXPECT_EQ(received[0].seen[1], p.packed);
            EXPECT_NE(received[0].args[0], host::word(p.branch.c_str()));
        }
    }
}

TEST_F(Authorisation, RejectsABranchCodeShorterThanEightBytes) {
    for (const Member &m : members(lib)) {
        for (const char *branch : {"ABCDEFG", "ABCD", "", static_cast<const char *>(nullptr)}) {
            SCOPED_TRACE(std::string(m.name) + " with " + (branch ? branch : "null"));
            fake::reset();
            host::Buffer msg(" held by the host");
            const host::Buffer before = msg;
            EXPECT_EQ(m.run(branch, msg), -1);
            EXPECT_EQ(host::contents(msg), host::overlaid(before, host::expected("MSG_BAD_BRANCH_CODE")));
            EXPECT_TRUE(fake::calls().empty());
        }
    }
}

TEST_F(Authorisation, HandsTheOtherWordsOnAndReturnsTheResultAsItCame) {
    struct Answer {
        int result;
        const char *service_wrote;  // into the message buffer, or nullptr
    };
    const Answer answers[] = {{0, nullptr}, {-1, nullptr}, {5, "service text"}, {-1, " blank-led service text"},
                              {INT_MIN, nullptr}};
    for (const Member &m : members(lib)) {
        for (const Answer &a : answers) {
            SCOPED_TRACE(std::string(m.name) + " answering " + std::to_string(a.result));
            fake::reset();
            fake::Script script{a.result, {}, {}};
            if (a.service_wrote) script.writes[m.words + 2] = fake::terminated(a.service_wrote);
            fake::script(m.entry, script);
            fake::driver_text("reader text");
            host::Buffer msg(" held");
            const host::Buffer before = msg;

            EXPECT_EQ(m.run("35010203", msg), a.result);
            EXPECT_EQ(host::contents(msg), a.service_wrote
                                               ? host::overlaid(before, fake::terminated(a.service_wrote))
                                               : host::contents(before));
            auto all = fake::calls();
            ASSERT_EQ(all.size(), 1u);
            std::vector<rcw_word> behind(all[0].args.begin() + 1, all[0].args.end());
            std::vector<rcw_word> passed = words_behind_branch(m);
            passed.push_back(host::word(msg.bytes));
            EXPECT_EQ(behind, passed);
        }
    }
}

TEST_F(UnboundAuthorisation, ReportsNotLoadedBeforeTestingTheBranchCode) {
    for (const Member &m : members(lib)) {
        for (const char *branch : {"ABCDEFGH", "ABC"}) {
            host::Buffer msg(" held");
            const host::Buffer before = msg;
            EXPECT_EQ(m.run(branch, msg), -1) << m.name;
            EXPECT_EQ(host::contents(msg), host::overlaid(before, host::expected("MSG_NOT_LOADED"))) << m.name;
        }
    }
    EXPECT_TRUE(fake::calls().empty());
}

// A card service without the card-number query binds; the query then reports
// the library as not loaded, before its branch code is tested.
TEST(AuthorisationWithoutCardNoQuery, ReportsNotLoadedAndCallsNothing) {
    fake::reset();
    host::Library lib("service_without_stGetCardNoAuthInfo");
    ASSERT_TRUE(lib.loaded());
    for (const char *branch : {"ABCDEFGH", "ABC"}) {
        host::Buffer msg(" held");
        const host::Buffer before = msg;
        EXPECT_EQ(RCW(lib, rcw_getcardnoauthinfo)(branch, arg(2), arg(3), arg(4), arg(5), arg(6), msg), -1);
        EXPECT_EQ(host::contents(msg), host::overlaid(before, host::expected("MSG_NOT_LOADED")));
    }
    EXPECT_TRUE(fake::calls().empty());

    host::Buffer msg;
    fake::script("stGetAuthInfo", {3, {}, {}});
    EXPECT_EQ(RCW(lib, rcw_getauthinfo)("ABCDEFGH", arg(2), arg(3), arg(4), msg), 3);
    EXPECT_EQ(fake::calls_to("stGetAuthInfo").size(), 1u);
}
