// Binding information: the card service's record through HNQ_GetEnvInf, its
// two enciphered fields decrypted block by block by the recording TrippleDES,
// whose output is its input with every byte XOR 0x20.
#include <climits>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>

#include "cases.h"

namespace {

const std::string KEY = fake::terminated("qwmvxtrpodnsk!!!");
constexpr std::size_t AREA2 = 48, AREA4 = 32;

// What the card service answers.
struct Record {
    std::string field1, field2;  // written with a terminator when shorter than the area
    int value = 7;
    int result = 0;
};

std::string in_area(const std::string &field, std::size_t area) {
    return field.size() < area ? fake::terminated(field) : field.substr(0, area);
}

std::string int_bytes(int v) { return std::string(reinterpret_cast<const char *>(&v), sizeof v); }

void answer(const Record &r) {
    fake::script("HNQ_GetEnvInf", {r.result,
                                   {{1, std::string(32, 'x')},
                                    {2, in_area(r.field1, AREA2)},
                                    {3, std::string(32, 'y')},
                                    {4, in_area(r.field2, AREA4)},
                                    {5, int_bytes(r.value)}},
                                   {{1, 32}, {2, AREA2}, {3, 32}, {4, AREA4}, {5, sizeof(int)}}});
    fake::script("TrippleDES", {0, {}, {{1, 8}, {2, KEY.size()}}});
}

// n bytes of letters.
std::string letters(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
    return s;
}

// The fake's output for the first `blocks` blocks of the area holding field.
std::string decrypted(const std::string &field, std::size_t blocks) {
    std::string area = field + std::string(blocks * 8, '\0');
    std::string out = area.substr(0, blocks * 8);
    for (char &c : out) c = static_cast<char>(c ^ 0x20);
    return out;
}

struct Outputs {
    host::Buffer text1, text2;
    int value = 0x5a5a5a5a;
    int run(host::Library &lib, rcw_word env = 0) { return RCW(lib, rcw_GetBindInfo)(text1, text2, &value, env); }
    bool untouched() const { return text1.untouched_from(0) && text2.untouched_from(0) && value == 0x5a5a5a5a; }
};

}  // namespace

// Field `area` (2 or 4) holds n letters, the other field is empty.
struct Length {
    int area;
    std::size_t n;
    std::size_t blocks;
};

void PrintTo(const Length &c, std::ostream *os) {
    *os << "area " << c.area << ", " << c.n << " bytes, " << c.blocks << " blocks";
}

class BlockCount : public host::BoundTest, public testing::WithParamInterface<Length> {};

TEST_P(BlockCount, DecryptsTheBlocksOfEachFieldInTurn) {
    const Length c = GetParam();
    Record r;
    (c.area == 2 ? r.field1 : r.field2) = letters(c.n);
    answer(r);
    Outputs out;
    ASSERT_EQ(out.run(lib), 0);

    auto env = fake::calls_to("HNQ_GetEnvInf");
    ASSERT_EQ(env.size(), 1u);
    auto des = fake::calls_to("TrippleDES");
    std::size_t blocks1 = c.area == 2 ? c.blocks : 1, blocks2 = c.area == 4 ? c.blocks : 1;
    ASSERT_EQ(des.size(), blocks1 + blocks2);
    for (std::size_t i = 0; i < des.size(); ++i) {
        bool first = i < blocks1;
        std::size_t block = first ? i : i - blocks1;
        const std::string &field = first ? r.field1 : r.field2;
        const fake::Call &call = des[i];
        const fake::Call &start = des[first ? 0 : blocks1];
        SCOPED_TRACE(testing::Message() << "call " << i);
        EXPECT_EQ(call.args.at(0), env[0].args.at(first ? 1 : 3) + static_cast<rcw_word>(8 * block));
        EXPECT_EQ(call.seen.at(1), (field + std::string(48, '\0')).substr(8 * block, 8));
        EXPECT_EQ(call.seen.at(2), KEY);
        EXPECT_EQ(call.args.at(2), start.args.at(2) + static_cast<rcw_word>(8 * block));
        EXPECT_EQ(call.args.at(3), 1);
    }
    EXPECT_EQ(out.text1.text(), decrypted(r.field1, blocks1));
    EXPECT_TRUE(out.text1.untouched_from(out.text1.text().size() + 1));
    EXPECT_EQ(out.text2.text(), decrypted(r.field2, blocks2));
    EXPECT_TRUE(out.text2.untouched_from(out.text2.text().size() + 1));
    EXPECT_EQ(out.value, 7);
}

// A field that fills its area to the end (48 and 32) is measured within it.
INSTANTIATE_TEST_SUITE_P(
    Fields, BlockCount,
    testing::Values(Length{2, 0, 1}, Length{2, 1, 1}, Length{2, 8, 1}, Length{2, 9, 2}, Length{2, 16, 2},
                    Length{2, 17, 2}, Length{2, 18, 3}, Length{2, 26, 3}, Length{2, 27, 4}, Length{2, 35, 4},
                    Length{2, 36, 5}, Length{2, 44, 5}, Length{2, 45, 6}, Length{2, 47, 6}, Length{2, 48, 6},
                    Length{4, 8, 1}, Length{4, 9, 2}, Length{4, 17, 2}, Length{4, 27, 4}, Length{4, 31, 4},
                    Length{4, 32, 4}),
    [](const testing::TestParamInfo<Length> &info) {
        return "area" + std::to_string(info.param.area) + "_" + std::to_string(info.param.n) + "_bytes";
    });

using BindInfo = host::BoundTest;

TEST_F(BindInfo, HandsTheServiceZeroFilledAreasAndTheFourthParameterBitForBit) {
    int local = 0;
    for (rcw_word env : {rcw_word{0}, rcw_word{-1}, rcw_word{1}, INTPTR_MIN, INTPTR_MAX, host::arg(4),
                         host::word(&local)}) {
        fake::reset();
        answer({});
        Outputs out;
        ASSERT_EQ(out.run(lib, env), 0);
        auto env_calls = fake::calls_to("HNQ_GetEnvInf");
        ASSERT_EQ(env_calls.size(), 1u);
        const fake::Call &c = env_calls[0];
        EXPECT_EQ(c.args.at(5), env);
        EXPECT_EQ(c.seen.at(1), std::string(32, '\0'));
        EXPECT_EQ(c.seen.at(2), std::string(48, '\0'));
        EXPECT_EQ(c.seen.at(3), std::string(32, '\0'));
        EXPECT_EQ(c.seen.at(4), std::string(32, '\0'));
        EXPECT_EQ(c.seen.at(5), int_bytes(0));
        EXPECT_EQ(fake::calls().front().entry, "HNQ_GetEnvInf");
    }
}

TEST_F(BindInfo, DeliversTheIntegerUnchanged) {
    for (int v : {0, -1, 1, INT_MIN, INT_MAX, 123456}) {
        Record r;
        r.value = v;
        answer(r);
        Outputs out;
        ASSERT_EQ(out.run(lib), 0);
        EXPECT_EQ(out.value, v);
    }
}

TEST_F(BindInfo, AZeroByteInADecryptedBlockEndsTheText) {
    Record r;
    r.field1 = "abc defghijklmnopqrs";  // the blank decrypts to a zero byte
    r.field2 = "abcdefghij klm";
    answer(r);
    Outputs out;
    ASSERT_EQ(out.run(lib), 0);
    EXPECT_EQ(fake::calls_to("TrippleDES").size(), 3u + 2u);
    EXPECT_EQ(out.text1.head(4), fake::terminated("ABC"));
    EXPECT_TRUE(out.text1.untouched_from(4));
    EXPECT_EQ(out.text2.head(11), fake::terminated("ABCDEFGHIJ"));
    EXPECT_TRUE(out.text2.untouched_from(11));
}

TEST_F(BindInfo, TakesWhateverTrippleDesWritesWhateverItAnswers) {
    answer({"abcdefgh", "ijklmnop"});
    fake::script("TrippleDES", {-1, {{3, "plain!!!"}}, {}});
    Outputs out;
    EXPECT_EQ(out.run(lib), 0);
    EXPECT_EQ(out.text1.head(9), fake::terminated("plain!!!"));
    EXPECT_EQ(out.text2.head(9), fake::terminated("plain!!!"));
}

TEST_F(BindInfo, AFailedServiceCallWritesNothingAndDecryptsNothing) {
    for (int result : {1, -1, 2, INT_MIN}) {
        fake::reset();
        Record r{"abcdefgh", "ijklmnop", 99, result};
        answer(r);
        Outputs out;
        EXPECT_EQ(out.run(lib), -1) << result;
        EXPECT_TRUE(out.untouched()) << result;
        EXPECT_EQ(fake::calls_to("HNQ_GetEnvInf").size(), 1u);
        EXPECT_TRUE(fake::calls_to("TrippleDES").empty());
    }
}

TEST_F(BindInfo, NullOutputsReceiveNothing) {
    answer({"abcdefgh", "ijklmnop"});
    EXPECT_EQ(RCW(lib, rcw_GetBindInfo)(nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(fake::calls_to("TrippleDES").size(), 2u);
}

using UnboundBindInfo = host::UnboundTest;

TEST_F(UnboundBindInfo, ReturnsMinusOneCallsNothingAndWritesNothing) {
    Outputs out;
    EXPECT_EQ(out.run(lib, 5), -1);
    EXPECT_TRUE(out.untouched());
    EXPECT_TRUE(fake::calls().empty());
}
