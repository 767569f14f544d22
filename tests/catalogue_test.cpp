// The tests' own code page 936 texts have the byte counts the catalogue
// gives them, so comparing the library's output with them proves its bytes.
#include <string>
#include <utility>

#include "host.h"

TEST(Catalogue, ExpectedTextsHaveTheirByteCounts) {
    const std::pair<const char *, std::size_t> bytes[] = {
        {"MSG_NOT_LOADED", 49},          {"MSG_BAD_PORT", 16},
        {"MSG_BAD_BAUD", 17},            {"MSG_BAD_REGION", 15},
        {"MSG_READER_INIT_FAILED", 55},  {"MSG_READER_OPEN_FAILED", 53},
        {"MSG_PSAM_READ_FAILED", 47},    {"MSG_PIN_TIMEOUT_OR_LENGTH", 27},
        {"MSG_BRANCH_CODE_LENGTH", 33},  {"MSG_BAD_BRANCH_CODE", 15},
        {"MSG_SCAN_UNSUPPORTED", 39},    {"MSG_READER_NOT_OPEN", 33},
        {"MSG_SCAN_TIMEOUT", 39},        {"MSG_SCAN_BUFFER_SMALL", 60},
        {"MSG_UNKNOWN_ERROR", 35},       {"MSG_BAD_PARAMETER_VALUE", 33},
        {"MSG_DRIVER_FAILED", 43},       {"MSG_IDCARD_UNSUPPORTED", 43},
        {"MSG_KEYBOARD_UNAVAILABLE", 41}, {"MSG_KEY_BUFFER_SMALL", 68},
        {"MSG_INPUT_TIMEOUT", 11},       {"MSG_KEYBOARD_UNAVAILABLE_OR_TIMEOUT", 55},
        {"MSG_KEYBOARD_DATA_ERROR", 30}, {"MSG_TOO_MANY_CLEARS", 42},
        {"MSG_KEYBOARD_UNAVAILABLE_ASCII", 41}, {"MSG_STRIPE_READ_FAILED", 22},
        {"MSG_STRIPE_NO_DATA", 46},      {"MSG_TRACK2_NOT_BANK_CARD", 38},
        {"MSG_TRACK3_NOT_BANK_CARD", 38}, {"MSG_SCAN_INTERVAL_RANGE", 41},
        {"MSG_COMMAND_FAILED", 15},
    };
    for (const auto &[id, size] : bytes) {
        std::string text = host::expected(id);
        EXPECT_EQ(text.size(), size) << id;
        EXPECT_EQ(text.find('\0'), size - 1) << id;
    }
    // Three texts end in a half-width "!" and one blank.
    for (const char *id : {"MSG_SCAN_UNSUPPORTED", "MSG_IDCARD_UNSUPPORTED", "MSG_KEYBOARD_UNAVAILABLE_ASCII"})
        EXPECT_EQ(host::expected(id).substr(host::expected(id).size() - 3), std::string("! \0", 3)) << id;
}
