// Plain card-service queries: words in, result out, both unchanged.
#include <climits>
#include <functional>

#include "cases.h"

namespace {

using host::arg;

// One query export: its driver entry point, the words that must reach it, and a closure that runs
// it.
struct Member {
    const char *name;
    const char *entry;
    std::vector<rcw_word> handed_on;
    std::function<int()> run;
};

std::vector<Member> members(const host::Library &lib) {
    // Parameter 2 of the card basics is never handed on.
    std::vector<rcw_word> basics = host::args(18);
    // Erasing index 1 drops arg(2), leaving 17 words for the card-basics read.
    basics.erase(basics.begin() + 1);
    return {
        {"rcw_GetBankCardNo", "st_GetBankCardNo", host::args(2),
         [&] { return RCW(lib, rcw_GetBankCardNo)(arg(1), arg(2)); }},
        {"rcw_GetCityopen", "HNQ_GetCity", host::args(2), [&] { return RCW(lib, rcw_GetCityopen)(arg(1), arg(2)); }},
        {"rcw_ReadCardBas", "SSSE_ReadCardBas", basics,
         [&] {
             return RCW(lib, rcw_ReadCardBas)(arg(1), arg(2), arg(3), arg(4), arg(5), arg(6), arg(7), arg(8), arg(9),
                                              arg(10), arg(11), arg(12), arg(13), arg(14), arg(15), arg(16), arg(17),
                                              arg(18));
         }},
    };
}

using PassThrough = host::BoundTest;
using UnboundPassThrough = host::UnboundTest;

}  // namespace

// Results from INT_MIN to INT_MAX come back unchanged, and each export makes exactly one driver
// call.
TEST_F(PassThrough, HandsTheWordsOnAndReturnsTheResultAsItCame) {
    for (const Member &m : members(lib)) {
        for (int result : {0, -1, 5, INT_MIN, INT_MAX}) {
            SCOPED_TRACE(std::string(m.name) + " answering " + std::to_string(result));
            fake::reset();
            fake::script(m.entry, {result, {}, {}});
            EXPECT_EQ(m.run(), result);
            auto all = fake::calls();
            ASSERT_EQ(all.size(), 1u);
            EXPECT_EQ(all[0].entry, m.entry);
            EXPECT_EQ(all[0].args, m.handed_on);
        }
    }
}

// These exports take no message buffer, so unbound they can only answer -1.
TEST_F(UnboundPassThrough, AnswersMinusOneAndCallsNothing) {
    for (const Member &m : members(lib)) EXPECT_EQ(m.run(), -1) << m.name;
    EXPECT_TRUE(fake::calls().empty());
}
