// The external PIN keyboard: the driver's code comes back unchanged and
// chooses the text; the words reach the driver untouched.
#include <climits>

#include "cases.h"

using host::CodeRow;

// Text chosen for each PIN-entry code. Only -1 to -3 have texts of their own. Every other nonzero
// code, including positive ones and both extremes, maps to the unknown-error text. Zero carries
// none.
const std::vector<CodeRow> pin_entry_rows = {
    {0, nullptr},
    {-1, "MSG_KEYBOARD_UNAVAILABLE"},
    {-2, "MSG_KEY_BUFFER_SMALL"},
    {-3, "MSG_INPUT_TIMEOUT"},
    {-4, "MSG_UNKNOWN_ERROR"},
    {-5, "MSG_UNKNOWN_ERROR"},
    {1, "MSG_UNKNOWN_ERROR"},
    {INT_MAX, "MSG_UNKNOWN_ERROR"},
    {INT_MIN, "MSG_UNKNOWN_ERROR"},
};

// The PIN-change exports read the same codes differently: -1 covers both unavailable and timeout,
// -3 is a data error, and -4 means too many clears.
const std::vector<CodeRow> pin_change_rows = {
    {0, nullptr},
    {-1, "MSG_KEYBOARD_UNAVAILABLE_OR_TIMEOUT"},
    {-2, "MSG_KEY_BUFFER_SMALL"},
    {-3, "MSG_KEYBOARD_DATA_ERROR"},
    {-4, "MSG_TOO_MANY_CLEARS"},
    {-5, "MSG_UNKNOWN_ERROR"},
    {1, "MSG_UNKNOWN_ERROR"},
    {INT_MAX, "MSG_UNKNOWN_ERROR"},
    {INT_MIN, "MSG_UNKNOWN_ERROR"},
};

// Pairs an export name with its driver entry point and the code table that applies to it.
struct Input {
    const char *name;
    const char *entry;
    const std::vector<CodeRow> *rows;
};

// The first two exports enter a PIN and use the entry table. The other three change a PIN and use
// the change table.
const Input inputs[] = {
    {"rcw_KeyBoard_InputKey", "EXTDEV_KeyBoard_InputKey", &pin_entry_rows},
    {"rcw_KeyBoard_InputKeyAgain", "EXTDEV_KeyBoard_InputKeyAgain", &pin_entry_rows},
    {"rcw_KeyBoard_InputOldKey", "EXTDEV_KeyBoard_InputOldKey", &pin_change_rows},
    {"rcw_KeyBoard_InputNewKey", "EXTDEV_KeyBoard_InputNewKey", &pin_change_rows},
    {"rcw_KeyBoard_InputKeyAgain2", "EXTDEV_KeyBoard_InputKeyAgain2", &pin_change_rows},
};

void PrintTo(const Input &input, std::ostream *os) { *os << input.name; }

// The five input exports share one parameter list.
rcw_KeyBoard_InputKey_fn input_export(const host::Library &lib, const Input &input) {
    // lib.find looks the export up by name, so one cast serves all five inputs.
    return reinterpret_cast<rcw_KeyBoard_InputKey_fn>(lib.find(input.name));
}

using Keyboard = host::BoundTest;
using UnboundKeyboard = host::UnboundTest;

class KeyboardInput : public host::BoundTest, public testing::WithParamInterface<Input> {};

// Runs the export through every row of its own table, with the message buffer last.
TEST_P(KeyboardInput, ReturnsTheDriverCodeWithTheTextOfItsGroup) {
    auto input = input_export(lib, GetParam());
    host::expect_code_table(GetParam().entry, *GetParam().rows, [&](char *msg) {
        return input(host::arg(1), host::arg(2), host::arg(3), host::arg(4), msg);
    });
}

// The driver receives exactly the four words. The message buffer stays with the export.
TEST_P(KeyboardInput, HandsItsFourWordsOnAndNotTheMessageBuffer) {
    host::Buffer msg;
    input_export(lib, GetParam())(host::arg(1), host::arg(2), host::arg(3), host::arg(4), msg);
    auto received = fake::calls_to(GetParam().entry);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].args, host::args(4));
}

INSTANTIATE_TEST_SUITE_P(Exports, KeyboardInput, testing::ValuesIn(inputs),
                         [](const testing::TestParamInfo<Input> &info) { return std::string(info.param.name); });

// Unlike the input exports, any nonzero code here, positive or negative, gives the same single
// text.
TEST_F(Keyboard, ModifySucessReportsEveryNonzeroCodeAsUnavailable) {
    const std::vector<CodeRow> rows = {
        {0, nullptr},
        {-1, "MSG_KEYBOARD_UNAVAILABLE_ASCII"},
        {-4, "MSG_KEYBOARD_UNAVAILABLE_ASCII"},
        {7, "MSG_KEYBOARD_UNAVAILABLE_ASCII"},
        {INT_MIN, "MSG_KEYBOARD_UNAVAILABLE_ASCII"},
    };
    host::expect_code_table("EXTDEV_KeyBoard_ModifySucess", rows,
                            [&](char *msg) { return RCW(lib, rcw_KeyBoard_ModifySucess)(msg); });
    // The driver entry point takes no arguments: not even the message buffer is handed on.
    EXPECT_TRUE(fake::calls()[0].args.empty());
}

// Unbound, each export answers as though the driver had answered -1.
TEST_F(UnboundKeyboard, AnswersAsAFailedDriverAndCallsNothing) {
    // Unbound, each input shows the -1 text of its own table. The entry table says unavailable,
    // the change table unavailable or timeout.
    for (const Input &input : inputs) {
        host::Buffer msg(" held by the host");
        const host::Buffer before = msg;
        EXPECT_EQ(input_export(lib, input)(host::arg(1), host::arg(2), host::arg(3), host::arg(4), msg), -1);
        const char *text = input.rows == &pin_entry_rows ? "MSG_KEYBOARD_UNAVAILABLE"
                                                         : "MSG_KEYBOARD_UNAVAILABLE_OR_TIMEOUT";
        EXPECT_EQ(host::contents(msg), host::overlaid(before, host::expected(text))) << input.name;
    }
    // A default buffer checks that the not-loaded answer of ModifySucess also writes its -1 text.
    host::Buffer msg;
    const host::Buffer before = msg;
    EXPECT_EQ(RCW(lib, rcw_KeyBoard_ModifySucess)(msg), -1);
    EXPECT_EQ(host::contents(msg), host::overlaid(before, host::expected("MSG_KEYBOARD_UNAVAILABLE_ASCII")));
    EXPECT_TRUE(fake::calls().empty());
}
