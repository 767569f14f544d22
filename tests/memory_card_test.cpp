// SLE4428 and SLE4442 memory cards: each export hands its words to one driver
// entry point and folds the driver's yes or no into 0 or -1.
#include <climits>
#include <functional>

#include "cases.h"

using host::arg;
using host::contents;
using host::overlaid;

// One memory-card export: its driver entry point, a runner that calls it, and the exact words the
// driver must receive.
struct Operation {
    const char *name;
    const char *entry;
    // Runs the export; the parameter it must not read holds arg(9).
    std::function<int(const host::Library &, char *msg)> run;
    // Compared as a whole with the recorded arguments, so any extra word, such as the buffer,
    // fails the test.
    std::vector<rcw_word> driver_gets;
};

void PrintTo(const Operation &op, std::ostream *os) { *os << op.name; }

// The export takes three words, then a fourth parameter holding arg(9), then the buffer. Only the
// three words may reach the driver.
#define READ_OR_WRITE(name, entry)                                                                        \
    Operation {                                                                                           \
        #name, #entry, [](const host::Library &l, char *m) { return RCW(l, name)(arg(1), arg(2), arg(3), arg(9), m); }, \
            host::args(3)                                                                                 \
    }
// Two words go in, and the second holds arg(9), so the driver must see arg(1) alone.
#define ONE_WORD(name, entry)                                                                             \
    Operation {                                                                                           \
        #name, #entry, [](const host::Library &l, char *m) { return RCW(l, name)(arg(1), arg(9), m); },   \
            host::args(1)                                                                                 \
    }
// The driver's third argument is 0 whatever parameter 3 holds.
#define PASSWORD_CHANGE(name, entry)                                                                      \
    Operation {                                                                                           \
        #name, #entry, [](const host::Library &l, char *m) { return RCW(l, name)(arg(1), arg(2), arg(9), m); }, \
            { arg(1), arg(2), 0 }                                                                         \
    }

// Ten exports: reads and writes, password checks, error counts and password changes, each for both
// card types.
const Operation operations[] = {
    READ_OR_WRITE(rcw_readopencard4428_local, IC_Read_4428),
    READ_OR_WRITE(rcw_readopencard4442_local, IC_Read_4442),
    READ_OR_WRITE(rcw_writeopencard4428_local, IC_Write_4428),
    READ_OR_WRITE(rcw_writeopencard4442_local, IC_Write_4442),
    ONE_WORD(rcw_checkpasswordopencard4428_local, IC_CheckPassword_4428),
    ONE_WORD(rcw_checkpasswordopencard4442_local, IC_CheckPassword_4442),
    ONE_WORD(rcw_errorcountopencard4428_local, IC_ErrorCount_4428),
    ONE_WORD(rcw_errorcountopencard4442_local, IC_ErrorCount_4442),
    PASSWORD_CHANGE(rcw_changepasswordopencard4428_local, IC_ChangePassword_4428),
    PASSWORD_CHANGE(rcw_changepasswordopencard4442_local, IC_ChangePassword_4442),
};

class MemoryCard : public host::BoundTest, public testing::WithParamInterface<Operation> {};
using UnboundMemoryCard = host::UnboundTest;

// Any nonzero driver answer, -1 and INT_MIN included, means yes: the export returns 0, makes one
// call and leaves the buffer untouched.
TEST_P(MemoryCard, AnyNonzeroDriverResultIsSuccessAndLeavesTheMessageAlone) {
    const Operation &op = GetParam();
    for (int yes : {1, -1, INT_MIN}) {
        fake::reset();
        fake::script(op.entry, {yes, {}, {}});
        host::Buffer msg("held by the host");
        const host::Buffer before = msg;
        EXPECT_EQ(op.run(lib, msg), 0) << yes;
        auto all = fake::calls();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].entry, op.entry);
        EXPECT_EQ(all[0].args, op.driver_gets);
        EXPECT_EQ(contents(msg), contents(before));
    }
}

// A driver answer of 0 is a no. The export returns -1 and asks IC_GetErrorMessage once, with the
// buffer address as its only word. An empty driver text still writes a terminator at the start, so
// the older text's tail remains.
TEST_P(MemoryCard, ADriverNoLeavesTheDriverTextInTheCallersBuffer) {
    const Operation &op = GetParam();
    for (const std::string driver : {"card is locked", ""}) {
        fake::reset();
        fake::script(op.entry, {0, {}, {}});
        fake::driver_text(driver);
        host::Buffer msg("an older, longer text");
        const host::Buffer before = msg;
        EXPECT_EQ(op.run(lib, msg), -1);
        EXPECT_EQ(contents(msg), overlaid(before, fake::terminated(driver)));
        auto asked = fake::calls_to("IC_GetErrorMessage");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].args, std::vector<rcw_word>{host::word(msg.bytes)});
    }
}

// With a null buffer the failure still returns -1, but no driver text is fetched.
TEST_P(MemoryCard, ANullMessageBufferReceivesNothing) {
    const Operation &op = GetParam();
    fake::script(op.entry, {0, {}, {}});
    EXPECT_EQ(op.run(lib, nullptr), -1);
    EXPECT_TRUE(fake::calls_to("IC_GetErrorMessage").empty());
}

INSTANTIATE_TEST_SUITE_P(Exports, MemoryCard, testing::ValuesIn(operations),
                         [](const testing::TestParamInfo<Operation> &info) { return std::string(info.param.name); });

// Unbound, every export reports not loaded and reaches no driver.
TEST_F(UnboundMemoryCard, ReportsNotLoadedAndCallsNothing) {
    for (const Operation &op : operations) {
        host::Buffer msg("held by the host");
        const host::Buffer before = msg;
        EXPECT_EQ(op.run(lib, msg), -1) << op.name;
        EXPECT_EQ(contents(msg), overlaid(before, host::expected("MSG_NOT_LOADED"))) << op.name;
    }
    EXPECT_TRUE(fake::calls().empty());
}
