// Bad input through the public interface, as one table: arguments at the
// edges of their tests, null pointers where the library itself reads or
// writes, backends that answer codes nobody listed or write nothing. Each
// case must give its clear result and message, call exactly the backends it
// should, and leave every other byte of the caller's buffer as it was.
#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../fakes/recorder.h"
#include "host.h"

using host::expected;

namespace {

using Entries = std::vector<std::string>;

struct BadInput {
    const char *name;
    std::function<void()> backends;  // scripts; every entry point answers 0 otherwise
    std::function<int(host::Library &, char *msg)> call;
    int code;
    std::optional<std::string> msg;  // the bytes from the buffer's start, or nullopt: untouched
    Entries called;                  // the backend entry points called, in order
};

void answers(const char *entry, int result) { fake::script(entry, {result, {}, {}}); }

// The buffer's text as a host leaves it before the call.
const std::string start_text = "host text";

std::string text(const char *id) { return expected(id); }

std::vector<BadInput> cases() {
    return {
        // --- argument tests at their edges ----------------------------------
        {"port_above_ten", [] {}, [](host::Library &l, char *m) { return RCW(l, rcw_opendevice)(0, 11, 0, "35", 0, m); },
         -1, text("MSG_BAD_PORT"), {}},
        {"port_most_negative", [] {},
         [](host::Library &l, char *m) { return RCW(l, rcw_opendevice)(0, INT_MIN, 0, "35", 0, m); }, -1,
         text("MSG_BAD_PORT"), {}},
        {"baud_index_negative", [] {},
         [](host::Library &l, char *m) { return RCW(l, rcw_opendevice)(0, 10, -1, "35", 0, m); }, -1,
         text("MSG_BAD_BAUD"), {}},
        {"region_code_null", [] {},
         [](host::Library &l, char *m) { return RCW(l, rcw_opendevice)(0, 0, 4, nullptr, 0, m); }, -1,
         text("MSG_BAD_REGION"), {}},
        {"region_code_one_byte", [] {},
         [](host::Library &l, char *m) { return RCW(l, rcw_opendevice)(0, 0, 4, "3", 0, m); }, -1,
         text("MSG_BAD_REGION"), {}},
        {"region_code_refused_prefix", [] {},
         [](host::Library &l, char *m) { return RCW(l, rcw_opendevice)(0, 0, 4, "3500ybjk", 0, m); }, -1,
         text("MSG_BAD_REGION"), {}},
        {"record_region_null", [] {},
         [](host::Library &l, char *m) { return RCW(l, rcw_readopencardno_local)(nullptr, "0101", 3, 4, 5, 6, m); },
         -1, text("MSG_BAD_REGION"), {}},
        {"record_branch_null", [] {},
         [](host::Library &l, char *m) { return RCW(l, rcw_readopencardno_local)("35", nullptr, 3, 4, 5, 6, m); },
         -1, text("MSG_BRANCH_CODE_LENGTH"), {}},
        {"record_branch_five_bytes", [] {},
         [](host::Library &l, char *m) {
             return RCW(l, rcw_readopencardobscurename_local)("35", "01010", 3, 4, 5, m);
         },
         -1, text("MSG_BRANCH_CODE_LENGTH"), {}},
        {"auth_branch_null", [] {},
         [](host::Library &l, char *m) { return RCW(l, rcw_getauthinfo)(nullptr, 2, 3, 4, m); }, -1,
         text("MSG_BAD_BRANCH_CODE"), {}},
        {"auth_branch_seven_bytes", [] {},
         [](host::Library &l, char *m) { return RCW(l, rcw_getcardnoauthinfo)("ABCDEFG", 2, 3, 4, 5, 6, m); }, -1,
         text("MSG_BAD_BRANCH_CODE"), {}},
        {"auth_branch_eight_bytes", [] { answers("stGetAuthInfo", 4); },
         [](host::Library &l, char *m) { return RCW(l, rcw_getauthinfo)("ABCDEFGH", 2, 3, 4, m); }, 4, std::nullopt,
         {"stGetAuthInfo"}},

        // --- null pointers where the library writes -------------------------
        {"refusal_into_null_message", [] {},
         [](host::Library &l, char *) { return RCW(l, rcw_opendevice)(0, 11, 0, "35", 0, nullptr); }, -1,
         std::nullopt, {}},
        {"direct_form_into_null_message", [] { answers("IC_Read_4442", 0); },
         [](host::Library &l, char *) { return RCW(l, rcw_readopencard4442_local)(1, 2, 3, 4, nullptr); }, -1,
         std::nullopt, {"IC_Read_4442"}},
        {"appending_form_into_null_message", [] { answers("SSSE_GetRCWCardnoExtend", 9); },
         [](host::Library &l, char *) {
             return RCW(l, rcw_readopencardno_local)("35", "0101", 3, 4, 5, 6, nullptr);
         },
         9, std::nullopt, {"SSSE_GetRCWCardnoExtend"}},
        {"replacing_form_into_null_message", [] { answers("SSSE_ICTransLog", 9); },
         [](host::Library &l, char *) { return RCW(l, RCW_ICTransLog)(1, 2, 3, nullptr); }, 9, std::nullopt,
         {"SSSE_ICTransLog"}},
        {"fallback_into_null_message", [] { answers("SSSE_PinpadRead", 0); },
         [](host::Library &l, char *) { return RCW(l, rcw_readopenpinpad_local)(1, 2, 3, 4, 5, 6, nullptr); }, -1,
         std::nullopt, {"SSSE_PinpadRead"}},
        {"closed_reader_text_into_null_info", [] { answers("IC_Close", 1); },
         [](host::Library &l, char *m) { return RCW(l, rcw_closedevice)(nullptr, m); }, 0, std::nullopt,
         {"IC_Close"}},
        {"code_table_into_null_message", [] { answers("EXTDEV_KeyBoard_InputOldKey", -4); },
         [](host::Library &l, char *) { return RCW(l, rcw_KeyBoard_InputOldKey)(1, 2, 3, 4, nullptr); }, -4,
         std::nullopt, {"EXTDEV_KeyBoard_InputOldKey"}},
        {"identity_card_failure_into_null_message", [] { answers("DEV_IDCard_Read_New2018", -3); },
         [](host::Library &l, char *) { return RCW(l, rcw_IDCard_Read_New2018)(1, 2, 3, nullptr); }, -3,
         std::nullopt, {"DEV_IDCard_Read_New2018"}},
        {"bank_card_number_into_null", [] {
             fake::script("SSSE_MagcardRead", {1, {{2, fake::terminated(";6222=1")}}, {}});
         },
         [](host::Library &l, char *m) { return RCW(l, rcw_MagicBankCard_ReadNo)(20, nullptr, m); }, 0,
         std::nullopt, {"SSSE_MagcardRead"}},
        {"stripe_failure_into_null_message", [] {},
         [](host::Library &l, char *) {
             char number[128] = "kept";
             int r = RCW(l, rcw_MagicBankCard_ReadNo)(20, number, nullptr);
             return std::string(number) == "kept" ? r : 99;
         },
         -1, std::nullopt, {"SSSE_MagcardRead"}},
        {"binding_information_into_nulls", [] {},
         [](host::Library &l, char *) { return RCW(l, rcw_GetBindInfo)(nullptr, nullptr, nullptr, 0); }, 0,
         std::nullopt, {"HNQ_GetEnvInf", "TrippleDES", "TrippleDES"}},

        // --- backends that answer what nobody listed or write nothing --------
        {"keyboard_code_most_negative", [] { answers("EXTDEV_KeyBoard_InputKey", INT_MIN); },
         [](host::Library &l, char *m) { return RCW(l, rcw_KeyBoard_InputKey)(1, 2, 3, 4, m); }, INT_MIN,
         text("MSG_UNKNOWN_ERROR"), {"EXTDEV_KeyBoard_InputKey"}},
        {"interval_code_largest", [] { answers("DEV_ECard_AutoReadTime", INT_MAX); },
         [](host::Library &l, char *m) { return RCW(l, rcw_ECard_AutoReadTime)(10000, m); }, INT_MAX,
         text("MSG_UNKNOWN_ERROR"), {"DEV_ECard_AutoReadTime"}},
        {"scan_code_unlisted", [] { answers("DEV_ECard_Read", -6); },
         [](host::Library &l, char *m) { return RCW(l, rcw_ReadECard)(1, 2, 3, 4, m); }, -6, std::nullopt,
         {"DEV_ECard_Read"}},
        {"version_most_negative", [] { answers("SSSE_GetPSAMVersion", INT_MIN); },
         [](host::Library &l, char *) { return RCW(l, rcw_GetPSAMVersion)(1, 2); }, INT_MIN, std::nullopt,
         {"SSSE_GetPSAMVersion"}},
        {"direct_form_driver_writes_nothing", [] { answers("IC_ErrorCount_4428", 0); },
         [](host::Library &l, char *m) { return RCW(l, rcw_errorcountopencard4428_local)(1, 2, m); }, -1,
         std::nullopt, {"IC_ErrorCount_4428", "IC_GetErrorMessage"}},
        {"appending_form_driver_writes_nothing", [] { answers("SSSE_GetCardBasInfo", -1); },
         [](host::Library &l, char *m) {
             return RCW(l, rcw_readopencardbasinfo_local)("35", "0101", 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14,
                                                          15, 16, 17, 18, 19, m);
         },
         -1, start_text + '\0', {"SSSE_GetCardBasInfo", "IC_GetErrorMessage"}},
        {"appending_form_driver_fills_scratch", [] {
             answers("SSSE_GetRCWCardIdentifierExtend", 2);
             fake::script("IC_GetErrorMessage", {0, {{1, std::string(500, 'D')}}, {}});
         },
         [](host::Library &l, char *m) {
             return RCW(l, rcw_readopencardidentifier_local)("35", "0101", 3, 4, 5, 6, 7, m);
         },
         2, start_text + std::string(499, 'D') + '\0', {"SSSE_GetRCWCardIdentifierExtend", "IC_GetErrorMessage"}},
        {"fallback_driver_writes_nothing", [] { answers("stGetPSAMID", 1); },
         [](host::Library &l, char *m) {
             m[0] = '\0';
             return RCW(l, rcw_getpsamid)(1, 2, 3, m);
         },
         -1, text("MSG_PSAM_READ_FAILED"), {"stGetPSAMID", "IC_GetErrorMessage"}},
        {"stripe_reader_writes_nothing", [] { answers("SSSE_MagcardRead", 1); },
         [](host::Library &l, char *m) {
             char number[128] = "kept";
             int r = RCW(l, rcw_MagicBankCard_ReadNo)(20, number, m);
             return std::string(number) == "kept" ? r : 99;
         },
         -2, text("MSG_STRIPE_NO_DATA"), {"SSSE_MagcardRead"}},
        {"stripe_tracks_fill_their_buffers", [] {
             fake::script("SSSE_MagcardRead", {1, {{2, std::string(100, '5')}, {4, std::string(128, '9')}}, {}});
         },
         [](host::Library &l, char *m) {
             char number[128] = "kept";
             int r = RCW(l, rcw_MagicBankCard_ReadNo)(20, number, m);
             return std::string(number) == "kept" ? r : 99;
         },
         -3, text("MSG_TRACK2_NOT_BANK_CARD"), {"SSSE_MagcardRead"}},
        {"binding_areas_fill_their_buffers", [] {
             fake::script("HNQ_GetEnvInf", {0, {{2, std::string(48, 'a')}, {4, std::string(32, 'b')}}, {}});
         },
         [](host::Library &l, char *) {
             char text1[49], text2[33];
             int value = 7;
             int r = RCW(l, rcw_GetBindInfo)(text1, text2, &value, 0);
             // The stand-in DesAlgo gives each byte XOR 0x20: six and four blocks.
             return std::string(text1) == std::string(48, 'A') && std::string(text2) == std::string(32, 'B') &&
                            value == 0
                        ? r
                        : 99;
         },
         0, std::nullopt, {"HNQ_GetEnvInf", "TrippleDES", "TrippleDES", "TrippleDES", "TrippleDES", "TrippleDES",
                           "TrippleDES", "TrippleDES", "TrippleDES", "TrippleDES", "TrippleDES"}},
        {"init_answers_minus_one", [] {
             answers("IC_InitICCard", -1);
             answers("IC_Open", 1);
         },
         [](host::Library &l, char *m) { return RCW(l, rcw_opendevice)(0, 0, 0, "35", 0, m); }, 0, std::nullopt,
         {"IC_InitICCard", "IC_Open"}},
    };
}

class BadInputTest : public host::BoundTest, public testing::WithParamInterface<BadInput> {};

Entries entries_called() {
    Entries names;
    for (const fake::Call &c : fake::calls()) names.push_back(c.entry);
    return names;
}

}  // namespace

TEST_P(BadInputTest, GivesItsResultAndMessageAndLosesNothing) {
    const BadInput &c = GetParam();
    c.backends();
    host::Buffer msg(start_text);
    host::Buffer before = msg;
    EXPECT_EQ(c.call(lib, msg), c.code);
    std::size_t written = c.msg ? c.msg->size() : 0;
    if (c.msg) EXPECT_EQ(msg.head(written), *c.msg);
    EXPECT_EQ(std::string(msg.bytes + written, sizeof msg.bytes - written),
              std::string(before.bytes + written, sizeof before.bytes - written));
    EXPECT_EQ(entries_called(), c.called);
}

INSTANTIATE_TEST_SUITE_P(Table, BadInputTest, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<BadInput> &info) { return info.param.name; });
