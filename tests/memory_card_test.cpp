// SLE4428 and SLE4442 memory cards: each export hands its words to one driver
// entry point and folds the driver's yes or no into 0 or -1.
#include <functional>
#include <limits>
#include <vector>

#include "../fakes/recorder.h"
#include "host.h"

namespace {

using Words = std::vector<rcw_word>;

// Words that show every bit of the pointer-sized word.
char card_data[16];
const rcw_word A = reinterpret_cast<rcw_word>(card_data);
const rcw_word B = -2;
const rcw_word C = std::numeric_limits<rcw_word>::max();
const rcw_word IGNORED = 0x5a5a;

struct Operation {
    const char *name;
    const char *entry;
    std::function<int(host::Library &, char *msg)> invoke;
    Words driver_gets;
};

#define READ_OR_WRITE(name, entry)                                                                 \
    Operation { #name, #entry, [](host::Library &l, char *m) { return RCW(l, name)(A, B, C, IGNORED, m); }, \
                {A, B, C} }
#define ONE_WORD(name, entry)                                                                      \
    Operation { #name, #entry, [](host::Library &l, char *m) { return RCW(l, name)(A, IGNORED, m); }, {A} }
#define PASSWORD_CHANGE(name, entry)                                                               \
    Operation { #name, #entry, [](host::Library &l, char *m) { return RCW(l, name)(A, B, C, m); }, {A, B, 0} }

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

class MemoryCardTest : public host::BoundTest, public testing::WithParamInterface<Operation> {};

TEST_P(MemoryCardTest, AnyNonzeroDriverResultIsSuccessAndLeavesTheMessageAlone) {
    const Operation &op = GetParam();
    for (int yes : {1, -1, std::numeric_limits<int>::min()}) {
        fake::reset();
        fake::script(op.entry, {yes, {}, {}});
        host::Buffer msg;
        EXPECT_EQ(op.invoke(lib, msg), 0) << yes;
        ASSERT_EQ(fake::calls().size(), 1u);
        EXPECT_EQ(fake::calls_to(op.entry).at(0).args, op.driver_gets);
        EXPECT_TRUE(msg.untouched_from(0));
    }
}

TEST_P(MemoryCardTest, ADriverNoLeavesTheDriverTextInTheCallersBuffer) {
    const Operation &op = GetParam();
    for (const std::string driver : {"card is locked", ""}) {
        fake::reset();
        fake::script(op.entry, {0, {}, {}});
        fake::driver_text(driver);
        host::Buffer msg(std::string("an older, longer text\0", 22));
        EXPECT_EQ(op.invoke(lib, msg), -1);
        auto asked = fake::calls_to("IC_GetErrorMessage");
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].args, Words{reinterpret_cast<rcw_word>(msg.bytes)});
        std::string written = fake::terminated(driver);
        EXPECT_EQ(msg.head(22), written + std::string("an older, longer text\0", 22).substr(written.size()));
        EXPECT_TRUE(msg.untouched_from(22));
    }
}

TEST_P(MemoryCardTest, ANullMessageBufferReceivesNothing) {
    const Operation &op = GetParam();
    fake::script(op.entry, {0, {}, {}});
    EXPECT_EQ(op.invoke(lib, nullptr), -1);
    EXPECT_TRUE(fake::calls_to("IC_GetErrorMessage").empty());
}

INSTANTIATE_TEST_SUITE_P(Exports, MemoryCardTest, testing::ValuesIn(operations),
                         [](const testing::TestParamInfo<Operation> &info) { return std::string(info.param.name); });

// Not a BoundTest: a second library in the process would find the bound
// fakes already loaded.
TEST(MemoryCardUnbound, ReportsNotLoadedAndCallsNothing) {
    fake::reset();
    host::Library unbound("no_service");
    for (const Operation &op : operations) {
        host::Buffer msg;
        EXPECT_EQ(op.invoke(unbound, msg), -1) << op.name;
        EXPECT_EQ(msg.head(49), host::expected("MSG_NOT_LOADED")) << op.name;
        EXPECT_TRUE(msg.untouched_from(49)) << op.name;
    }
    EXPECT_TRUE(fake::calls().empty());
}

}  // namespace
