// The simulated desk through rcwcli, as an integrator uses it: rcwcli runs as
// its own process, loads the library with the simulated backends, calls
// exports and prints what came back.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "command.h"
#include "host.h"

using nlohmann::json;
using Words = std::vector<std::string>;

namespace {

// A scenario file in the test's folder; the demo desk with these changes
// merged over it when `merge` is set.
std::string scenario_file(const std::string &name, const std::string &text, bool merge = true) {
    std::string path = "sim-" + name + ".json";
    std::string content = text;
    if (merge) {
        std::ifstream demo(RCW_DEMO_SCENARIO);
        json doc = json::parse(demo);
        doc.merge_patch(json::parse(text));
        content = doc.dump();
    }
    std::ofstream(path) << content;
    return path;
}

host::Outcome rcwcli(const Words &words, const std::vector<std::string> &environment = {}) {
    Words all = {RCWCLI_LAUNCHER RCWCLI};  // the launcher: the emulator's words, each with a comma
    all.insert(all.end(), words.begin(), words.end());
    return host::run_command(environment, all);
}

// `rcwcli --json [--scenario file] call ...` and its calls, one object each.
std::vector<json> calls(const Words &words, const std::string &scenario = "") {
    Words all = {"--json"};
    if (!scenario.empty()) all.insert(all.end(), {"--scenario", scenario});
    all.push_back("call");
    all.insert(all.end(), words.begin(), words.end());
    host::Outcome o = rcwcli(all);
    EXPECT_EQ(o.status, 0) << o.err;
    json doc = json::parse(o.out);
    if (doc.contains("calls")) return doc["calls"].get<std::vector<json>>();
    return {doc};
}

// The output of argument n (from 1) of one call: its text, hex or value.
json output(const json &call, int n) {
    for (const json &o : call["outputs"])
        if (o["arg"] == n) return o.contains("text") ? o["text"] : o.contains("hex") ? o["hex"] : o["value"];
    return nullptr;
}

const Words open_reader = {"rcw_opendevice", "i:0", "i:1", "i:2", "s:350102", "i:0", "m", "then"};

Words after_open(const Words &words) {
    Words all = open_reader;
    all.insert(all.end(), words.begin(), words.end());
    return all;
}

// --- every export -------------------------------------------------------------

struct ExportCall {
    Words args;  // the export's name first
    int result;
    std::vector<std::pair<int, json>> outputs;  // argument number, what it shows
};

Words pairs(int n, int size) {
    Words w;
    for (int i = 0; i < n; ++i) w.insert(w.end(), {"b:" + std::to_string(size), "i:" + std::to_string(size)});
    return w;
}

Words concat(Words a, const Words &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<ExportCall> every_export = {
    {{"rcw_opendevice", "i:0", "i:1", "i:2", "s:350102", "i:0", "m"}, 0, {{6, ""}}},
    {{"rcw_getpsamid", "b:32", "i:32", "i:0", "m"}, 0, {{1, "350100A0000000000017"}}},
    {{"rcw_GetPSAMVersion", "b:32", "i:32"}, 0, {{1, "PSAM V2.1"}}},
    {{"rcw_checkpasswordopencard4442_local", "x:FFFFFF", "i:0", "m"}, 0, {}},
    {{"rcw_writeopencard4442_local", "i:16", "i:2", "x:C0DE", "i:0", "m"}, 0, {}},
    {{"rcw_readopencard4442_local", "i:15", "i:4", "b:4", "i:0", "m"}, 0, {{3, "FFC0DEFF"}}},
    {{"rcw_errorcountopencard4442_local", "p:-1", "i:0", "m"}, 0, {{1, 3}}},
    {{"rcw_changepasswordopencard4442_local", "x:FFFFFF", "x:123456", "i:0", "m"}, 0, {}},
    {{"rcw_checkpasswordopencard4428_local", "x:FFFF", "i:0", "m"}, -1, {{3, "卡片类型不符，读卡器中是SLE4442卡"}}},
    {{"rcw_readopencard4428_local", "i:0", "i:1", "b:1", "i:0", "m"}, -1, {{5, "卡片类型不符，读卡器中是SLE4442卡"}}},
    {{"rcw_writeopencard4428_local", "i:0", "i:1", "x:00", "i:0", "m"}, -1, {}},
    {{"rcw_changepasswordopencard4428_local", "x:FFFF", "x:0000", "i:0", "m"}, -1, {}},
    {{"rcw_errorcountopencard4428_local", "p:0", "i:0", "m"}, -1, {}},
    {{"rcw_readopencardno_local", "s:350102", "s:0001", "b:32", "i:32", "b:8", "i:8", "m"},
     0,
     {{3, "H35010200012345"}, {5, "350102"}}},
    {{"rcw_readopencardidentifier_local", "s:350102", "s:0001", "b:40", "i:40", "b:32", "i:32", "p:-1", "m"},
     0,
     {{3, "350102D15600000500A1B2C3D4E5F6A7"}, {5, "H35010200012345"}, {7, 0}}},
    {concat(concat({"rcw_readopencardinfo_local", "s:350102", "s:0001"}, pairs(7, 64)), {"m"}),
     0,
     {{3, "林小明"}, {5, "男"}, {7, "汉族"}, {9, "19850612"}, {13, "示例市中山路1号"}}},
    {concat(concat({"rcw_readopencardbasinfo_local", "s:350102", "s:0001", "i:0"}, pairs(8, 40)), {"m"}),
     0,
     {{4, "H35010200012345"}, {8, "林小明"}, {18, "3.00"}}},
    {{"rcw_readopencardobscurename_local", "s:350102", "s:0001", "i:0", "b:16", "i:16", "m"}, 0, {{4, "林**"}}},
    {{"rcw_readmagicopencard_local", "i:0", "i:0", "i:0", "i:20", "b:100", "b:1", "b:128", "b:1", "i:0", "m"},
     0,
     {{5, ";6230580000123456789=30121200000000000"}, {6, "26"}, {7, ""}, {8, "00"}}},
    {{"rcw_readmagicextendopencard_local", "i:0", "i:0", "i:0", "i:20", "b:80", "i:80", "b:100", "i:100", "b:128",
      "i:128", "i:0", "m"},
     0,
     {{7, ";6230580000123456789=30121200000000000"}}},
    {{"rcw_readopenpinpad_local", "i:0", "i:0", "i:0", "i:6", "b:13", "i:0", "m"}, 0, {{5, "123456"}}},
    {{"rcw_MagicBankCard_ReadNo", "i:20", "b:128", "m"}, 0, {{2, "6230580000123456789"}}},
    {{"rcw_KeyBoard_InputKey", "b:16", "i:16", "i:30", "p:0", "m"}, 0, {{1, "123456"}, {4, 6}}},
    {{"rcw_KeyBoard_InputKeyAgain", "b:16", "i:16", "i:30", "p:0", "m"}, 0, {{1, "123456"}}},
    {{"rcw_KeyBoard_InputOldKey", "b:16", "i:16", "i:30", "p:0", "m"}, 0, {{1, "123456"}}},
    {{"rcw_KeyBoard_InputNewKey", "b:16", "i:16", "i:30", "p:0", "m"}, 0, {{1, "654321"}}},
    {{"rcw_KeyBoard_InputKeyAgain2", "b:16", "i:16", "i:30", "p:0", "m"}, 0, {{1, "654321"}}},
    {{"rcw_KeyBoard_ModifySucess", "m"}, 0, {{1, ""}}},
    {{"rcw_ReadECard", "b:64", "i:64", "i:30", "p:0", "m"}, 0, {{1, "HC350102000123456789"}, {4, 20}}},
    {{"rcw_SetECardAutoRead", "i:1", "m"}, 0, {}},
    {{"rcw_ECard_AutoReadTime", "i:500", "m"}, 0, {}},
    {{"rcw_IDCard_Read_New2018", "b:256", "i:256", "p:0", "m"},
     0,
     {{1, "林小明|男|汉|19850612|示例市中山路1号|350102198506120018|示例市公安局|20150101|20350101"}}},
    {{"HNQ_ReadopenIDcard", "b:32", "b:4", "b:20", "b:9", "b:72", "b:19", "b:32", "b:9", "b:9", "m"},
     0,
     {{1, "林小明"}, {6, "350102198506120018"}, {9, "20350101"}}},
    {{"RCW_ICGetInfo", "b:32", "i:32", "p:0", "p:0", "m"}, 0, {{1, "6210350102000123"}, {3, 125000}, {4, 1}}},
    {{"RCW_ICPurchase", "i:1000", "s:T1", "s:20250101120000", "s:123456", "p:0", "b:8", "i:8", "b:9", "i:9",
      "i:0", "i:0", "m"},
     0,
     {{5, 124000}, {6, "000002"}}},
    {{"RCW_ICPurchaseCS", "i:500", "s:T1", "s:20250101120500", "s:123456", "p:0", "b:8", "i:8", "b:9", "i:9",
      "i:0", "i:0", "m"},
     0,
     {{5, 123500}, {6, "000003"}}},
    {{"RCW_ICTransLog", "b:512", "i:512", "p:0", "m"},
     0,
     {{1, "000001|20240301093000|06|2500|125000|T0001\n000002|20250101120000|06|1000|124000|T1\n"
          "000003|20250101120500|09|500|123500|T1\n"},
      {3, 3}}},
    {{"rcw_getauthinfo", "s:35010001", "b:32", "i:32", "p:0", "m"}, 0, {{2, "AUTH35010001"}, {4, 20271231}}},
    {{"rcw_getcardnoauthinfo", "s:35010001", "s:H35010200012345", "b:32", "i:32", "p:0", "i:0", "m"},
     0,
     {{3, "AUTH35010001"}}},
    {{"rcw_GetBindInfo", "b:49", "b:33", "p:-1", "i:0"}, 0, {{1, "6230580000123456789"}, {2, "13800000000"}, {3, 1}}},
    {{"rcw_GetBankCardNo", "b:32", "i:32"}, 0, {{1, "6230580000123456789"}}},
    {{"rcw_GetCityopen", "b:32", "i:32"}, 0, {{1, "示例市"}}},
    {concat({"rcw_ReadCardBas", "s:350102", "i:0"}, pairs(8, 40)), 0, {{3, "H35010200012345"}, {11, "汉族"}}},
    {{"rcw_closedevice", "b:512", "m"}, 0, {{1, "读卡器已关闭"}}},
};

}  // namespace

TEST(SimulatedDesk, RcwcliDrivesEveryExport) {
    Words words;
    for (const ExportCall &c : every_export) {
        if (!words.empty()) words.push_back("then");
        words.insert(words.end(), c.args.begin(), c.args.end());
    }
    std::vector<json> got = calls(words);
    ASSERT_EQ(got.size(), every_export.size());
    std::set<std::string> names;
    for (std::size_t i = 0; i < got.size(); ++i) {
        const ExportCall &want = every_export[i];
        SCOPED_TRACE(want.args[0]);
        names.insert(want.args[0]);
        EXPECT_EQ(got[i]["export"], want.args[0]);
        EXPECT_EQ(got[i]["return"], want.result) << got[i].dump();
        for (const auto &[arg, shown] : want.outputs) EXPECT_EQ(output(got[i], arg), shown) << "argument " << arg;
    }
    EXPECT_EQ(names.size(), 44u);
}

// --- result conventions, on what the desk does --------------------------------

struct Convention {
    const char *name;
    std::string scenario;  // merged over the demo desk
    Words call;            // after the reader is opened
    int result;
    int msg_arg;
    std::string msg;  // UTF-8
};

class ResultConventions : public testing::TestWithParam<Convention> {};

TEST_P(ResultConventions, ReachTheHost) {
    const Convention &c = GetParam();
    std::vector<json> got = calls(after_open(c.call), scenario_file(c.name, c.scenario));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0]["return"], 0) << got[0].dump();
    EXPECT_EQ(got[1]["return"], c.result) << got[1].dump();
    EXPECT_EQ(output(got[1], c.msg_arg), c.msg) << got[1].dump();
}

INSTANTIATE_TEST_SUITE_P(
    Desk, ResultConventions,
    testing::Values(
        Convention{"nonzero_success_folding", "{}",
                   {"rcw_readopencard4442_local", "i:250", "i:8", "b:8", "i:0", "m"}, -1, 5,
                   "地址或长度超出卡片存储区（0到256字节）"},
        Convention{"zero_success_folding", R"({"psam": {"id": ""}})",
                   {"rcw_getpsamid", "b:32", "i:32", "i:0", "m"}, -1, 4, "读卡器中没有PSAM卡"},
        Convention{"fallback_on_empty_driver_text", R"({"inject": {"stGetPSAMID": {"result": 3, "text": ""}}})",
                   {"rcw_getpsamid", "b:32", "i:32", "i:0", "m"}, -1, 4,
                   host::expected_utf8("MSG_PSAM_READ_FAILED")},
        Convention{"passed_through_appending", "{}",
                   {"rcw_readopencardno_local", "s:350102", "s:0009", "b:32", "i:32", "b:8", "i:8", "m:查询："}, 4,
                   7, "查询：网点编码未登记：0009"},
        Convention{"passed_through_replacing", R"({"inject": {"SSSE_ICGetInfo": {"result": 8, "text": "驱动说明"}}})",
                   {"RCW_ICGetInfo", "b:32", "i:32", "p:0", "p:0", "m: 空"}, 8, 5, "驱动说明"},
        Convention{"passed_through_service_text", "{}",
                   {"RCW_ICPurchase", "i:99999999", "s:T1", "s:20250101120000", "s:123456", "p:0", "b:8", "i:8",
                    "b:9", "i:9", "i:0", "i:0", "m"},
                   6, 12, "余额不足"},
        Convention{"driver_code", R"({"keyboard": {"entries": []}})",
                   {"rcw_KeyBoard_InputKey", "b:16", "i:16", "i:30", "p:0", "m"}, -3, 5,
                   host::expected_utf8("MSG_INPUT_TIMEOUT")},
        Convention{"driver_code_range_check", "{}", {"rcw_ECard_AutoReadTime", "i:10000", "m"}, -3, 2,
                   host::expected_utf8("MSG_SCAN_INTERVAL_RANGE")},
        Convention{"own_codes", R"({"stripe": {"track2": "", "track3": ""}})",
                   {"rcw_MagicBankCard_ReadNo", "i:20", "b:128", "m"}, -2, 3,
                   host::expected_utf8("MSG_STRIPE_NO_DATA")},
        Convention{"library_own_test", "{}",
                   {"rcw_readopencardno_local", "s:3601", "s:0001", "b:32", "i:32", "b:8", "i:8", "m"}, -1, 7,
                   host::expected_utf8("MSG_BAD_REGION")}),
    [](const testing::TestParamInfo<Convention> &info) { return info.param.name; });

TEST(SimulatedDesk, AnInjectionForSomeCallsOnly) {
    std::string file = scenario_file("inject_once", R"({"inject": {"IC_Open": {"result": 0, "times": 1}}})");
    Words open = {"rcw_opendevice", "i:0", "i:1", "i:2", "s:350102", "i:0", "m"};
    std::vector<json> got = calls(concat(concat(open, {"then"}), open), file);
    EXPECT_EQ(got[0]["return"], -1);
    EXPECT_EQ(got[0]["message"], host::expected_utf8("MSG_READER_OPEN_FAILED"));
    EXPECT_EQ(got[1]["return"], 0);
}

// --- the memory card keeps its state -----------------------------------------------

TEST(SimulatedDesk, WritesNeedThePasswordAndLaterReadsSeeThem) {
    std::vector<json> got = calls(after_open({"rcw_writeopencard4442_local", "i:32", "i:3", "x:414243", "i:0", "m", "then",
                                              "rcw_checkpasswordopencard4442_local", "x:FFFFFF", "i:0", "m", "then",
                                              "rcw_writeopencard4442_local", "i:32", "i:3", "x:414243", "i:0", "m", "then",
                                              "rcw_readopencard4442_local", "i:30", "i:6", "b:6", "i:0", "m"}));
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[1]["return"], -1);
    EXPECT_EQ(got[1]["message"], "写卡前请先校验卡片密码");
    EXPECT_EQ(got[3]["return"], 0);
    EXPECT_EQ(got[4]["return"], 0);
    EXPECT_EQ(output(got[4], 3), "FFFF414243FF");
}

TEST(SimulatedDesk, ThreeWrongPasswordsLockAnSle4442) {
    Words wrong = {"rcw_checkpasswordopencard4442_local", "x:000000", "i:0", "m", "then"};
    Words words;
    for (int i = 0; i < 3; ++i) words = concat(words, wrong);
    words = concat(words, {"rcw_checkpasswordopencard4442_local", "x:FFFFFF", "i:0", "m", "then",
                           "rcw_writeopencard4442_local", "i:32", "i:1", "x:00", "i:0", "m", "then",
                           "rcw_errorcountopencard4442_local", "p:-1", "i:0", "m"});
    std::vector<json> got = calls(after_open(words));
    ASSERT_EQ(got.size(), 7u);
    const char *said[] = {"密码错误，还可以尝试2次", "密码错误，还可以尝试1次", "密码错误，卡片已锁死",
                          "卡片已锁死，无法校验密码", "卡片已锁死，不能写入"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(got[i + 1]["return"], -1) << i;
        EXPECT_EQ(got[i + 1]["message"], said[i]) << i;
    }
    EXPECT_EQ(output(got[6], 1), 0);
}

TEST(SimulatedDesk, AnSle4428CountsFromEightAndAcceptsItsNewPassword) {
    std::string file = scenario_file("sle4428", R"({"card": {"chip": {"type": "SLE4428", "password": "1234", "error_counter": null}}})");
    std::vector<json> got = calls(after_open({"rcw_checkpasswordopencard4428_local", "x:FFFF", "i:0", "m", "then",
                                              "rcw_errorcountopencard4428_local", "p:-1", "i:0", "m", "then",
                                              "rcw_changepasswordopencard4428_local", "x:1234", "x:5678", "i:0", "m",
                                              "then", "rcw_checkpasswordopencard4428_local", "x:5678", "i:0", "m",
                                              "then", "rcw_errorcountopencard4428_local", "p:-1", "i:0", "m"}),
                                  file);
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[1]["message"], "密码错误，还可以尝试7次");
    EXPECT_EQ(output(got[2], 1), 7);
    EXPECT_EQ(got[3]["return"], 0);
    EXPECT_EQ(got[4]["return"], 0);
    EXPECT_EQ(output(got[5], 1), 8);
}

TEST(SimulatedDesk, NothingWorksBeforeTheReaderIsOpen) {
    std::vector<json> got = calls({"rcw_readopencard4442_local", "i:0", "i:1", "b:1", "i:0", "m", "then",
                                   "rcw_GetPSAMVersion", "b:32", "i:32", "then", "rcw_ReadECard", "b:64", "i:64",
                                   "i:30", "p:0", "m"});
    EXPECT_EQ(got[0]["message"], "读卡器未打开，请先打开读卡器");
    EXPECT_EQ(got[1]["return"], 1);
    EXPECT_EQ(got[2]["return"], -2);
    EXPECT_EQ(got[2]["message"], host::expected_utf8("MSG_READER_NOT_OPEN"));
}

TEST(SimulatedDesk, OutputsStayInsideTheSizesGiven) {
    std::vector<json> got = calls(after_open({"rcw_readopencardno_local", "s:350102", "s:0001", "b:32", "i:15", "b:8",
                                              "i:8", "m", "then", "rcw_ReadECard", "b:64", "i:20", "i:30", "p:0",
                                              "m"}));
    EXPECT_EQ(got[1]["return"], 3);
    EXPECT_EQ(got[1]["message"], "卡号的缓冲区太小，需要16字节");
    EXPECT_EQ(output(got[1], 3), "");
    EXPECT_EQ(got[2]["return"], -4);
    EXPECT_EQ(output(got[2], 1), "");
}

TEST(SimulatedDesk, TheRegionKeyMustBelongToTheRegion) {
    // The library picks the key by the region code; the reader checks it, so
    // each branch of the library's key table works end to end.
    for (const char *region : {"s:35", "s:350301", "s:350601", "s:35048101", "s:35048"}) {
        std::vector<json> got = calls({"rcw_opendevice", "i:0", "i:1", "i:2", region, "i:0", "m"});
        EXPECT_EQ(got[0]["return"], 0) << region << got[0].dump();
    }
}

// --- a scenario that cannot be read ----------------------------------------------

struct BrokenScenario {
    const char *name;
    std::string text;  // the whole file
    std::string problem;  // what the error line says after the file name
};

class BrokenScenarios : public testing::TestWithParam<BrokenScenario> {};

// rcwcli stops before the first call, naming the file, the place and the
// problem in one line.
TEST_P(BrokenScenarios, StopRcwcliAtStart) {
    const BrokenScenario &b = GetParam();
    std::string file = b.text == "(none)" ? "sim-missing.json" : scenario_file(b.name, b.text, false);
    host::Outcome o = rcwcli({"--json", "--scenario", file, "call", "rcw_opendevice", "i:0", "i:1", "i:2",
                              "s:350102", "i:0", "m", "then", "rcw_GetPSAMVersion", "b:8", "i:8"});
    EXPECT_NE(o.status, 0);
    EXPECT_EQ(o.out, "");
    std::string line = "scenario " + file + ": " + b.problem;
    EXPECT_NE(o.err.find("rcwcli: " + line + "\n"), std::string::npos) << o.err;
}

INSTANTIATE_TEST_SUITE_P(
    Files, BrokenScenarios,
    testing::Values(
        BrokenScenario{"syntax", "{\"card\": }",
                       "line 1, column 10: syntax error while parsing value - unexpected '}'; expected '[', '{', or a "
                       "literal"},
        BrokenScenario{"unknown_key", R"({"card": {"nmae": "x"}})", "/card/nmae: unknown key"},
        BrokenScenario{"wrong_type", R"({"reader": {"connected": "yes"}})",
                       "/reader/connected: expected true or false"},
        BrokenScenario{"chip", R"({"card": {"chip": {"type": "SLE5528"}}})",
                       "/card/chip/type: expected \"SLE4442\" or \"SLE4428\""},
        BrokenScenario{"password", R"({"card": {"chip": {"password": "FFFF"}}})",
                       "/card/chip/password: expected 3 bytes (6 hex digits)"},
        BrokenScenario{"long_track", "{\"stripe\": {\"track2\": \"" + std::string(100, '1') + "\"}}",
                       "/stripe/track2: longer than 99 bytes in GB18030"},
        BrokenScenario{"entry_point", R"({"inject": {"IC_Nope": {"result": 0}}})",
                       "/inject/IC_Nope: no such entry point"},
        BrokenScenario{"not_an_object", "[1, 2]", "/: expected an object"},
        BrokenScenario{"missing", "(none)", "cannot be read"}),
    [](const testing::TestParamInfo<BrokenScenario> &info) { return info.param.name; });

// --- rcwcli itself ------------------------------------------------------------------

TEST(Rcwcli, ListsTheFortyFourExports) {
    host::Outcome text = rcwcli({"list"});
    EXPECT_EQ(text.status, 0);
    EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), 44);
    EXPECT_NE(text.out.find("rcw_MagicBankCard_ReadNo(int iTimeOut, char *pszBankCardNo, char *pszMsg)\n"),
              std::string::npos);
    host::Outcome as_json = rcwcli({"--json", "list"});
    json all = json::parse(as_json.out);
    ASSERT_EQ(all.size(), 44u);
    EXPECT_EQ(all[1], json({{"name", "rcw_closedevice"}, {"params", {"pszInfo", "pszMsg"}}}));
}

TEST(Rcwcli, PrintsWhatCameBack) {
    host::Outcome o = rcwcli({"call", "rcw_opendevice", "i:0", "i:11", "i:0", "s:35", "i:0", "m:旧文字", "then",
                              "rcw_readopencard4442_local", "i:0", "i:4", "b:6", "i:0", "m"});
    EXPECT_EQ(o.status, 0);
    // Each result is followed by its meaning from the contract, in brackets.
    std::regex meaning(R"(returned (-?\d+) \([^\n]+\)\n)");
    EXPECT_EQ(std::distance(std::sregex_iterator(o.out.begin(), o.out.end(), meaning), std::sregex_iterator()), 2);
    EXPECT_EQ(std::regex_replace(o.out, meaning, "returned $1\n"),
              "rcw_opendevice returned -1\n  6 message: \"" + host::expected_utf8("MSG_BAD_PORT") +
                  "\"\n"
                  "rcw_readopencard4442_local returned -1\n  3 data: hex 000000000000\n"
                  "  5 message: \"读卡器未打开，请先打开读卡器\"\n");
}

TEST(Rcwcli, CallsByNameAndDescribes) {
    std::vector<json> got = calls({"rcw_opendevice", "port=1", "baudIndex=2", "region=350102", "then",
                                   "rcw_readopencardno_local", "region=350102", "branch=0001", "then",
                                   "RCW_ICGetInfo"});
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1]["outputs"], json({{"cardNumber", "H35010200012345"}, {"cardRegion", "350102"}, {"message", ""}}));
    EXPECT_EQ(got[1]["ok"], true);
    EXPECT_EQ(got[2]["outputs"]["balance"], 125000);

    host::Outcome text = rcwcli({"describe", "rcw_readopencardno_local"});
    EXPECT_EQ(text.status, 0);
    for (const char *line : {"\n  3 cardNumber: out text, sized by cardNumberSize", "\n  4 cardNumberSize: in size of cardNumber",
                             "\n  7 message: inout message, at least 1024 bytes"})
        EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;
    json described = json::parse(rcwcli({"--json", "describe", "rcw_readopencardno_local"}).out);
    EXPECT_EQ(described["name"], "rcw_readopencardno_local");
    EXPECT_EQ(described["params"].size(), 7u);

    // --unchecked takes what the contract refuses, for a person debugging a backend.
    EXPECT_EQ(rcwcli({"call", "rcw_SetECardAutoRead", "i:0x1", "m"}).status, 2);
    EXPECT_EQ(rcwcli({"--unchecked", "call", "rcw_SetECardAutoRead", "i:0x1", "m"}).status, 0);
}

struct Misuse {
    const char *name;
    Words words;
    std::string said;
};

class RcwcliMisuse : public testing::TestWithParam<Misuse> {};

TEST_P(RcwcliMisuse, SaysWhatIsWrongWithStatusTwo) {
    host::Outcome o = rcwcli(GetParam().words);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "rcwcli: " + GetParam().said + " (rcwcli --help shows the usage)\n");
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, RcwcliMisuse,
    testing::Values(
        Misuse{"no_command", {}, "no command"},
        Misuse{"unknown_command", {"dance"}, "unknown command \"dance\""},
        Misuse{"unknown_option", {"--colour", "list"}, "unknown option --colour"},
        Misuse{"unknown_export", {"call", "rcw_nothing"}, "no export named \"rcw_nothing\" (rcwcli list shows them)"},
        Misuse{"arity", {"call", "rcw_closedevice", "m"}, "rcw_closedevice takes 2 arguments, 1 given: rcw_closedevice(info, message)"},
        Misuse{"kind", {"call", "rcw_closedevice", "q:1", "m"}, "parameter 1 (info) is a text buffer: give b:N, not \"q:1\""},
        Misuse{"integer", {"call", "rcw_SetECardAutoRead", "i:one", "m"},
               "parameter 1 (autoRead) takes a decimal integer, not \"i:one\""},
        Misuse{"hex_integer", {"call", "rcw_SetECardAutoRead", "i:0x1", "m"},
               "parameter 1 (autoRead) takes a decimal integer, not \"i:0x1\""},
        Misuse{"text_for_integer", {"call", "rcw_SetECardAutoRead", "s:1", "m"},
               "parameter 1 (autoRead) is an integer: give i:N, not \"s:1\""},
        // The Windows build once took this, and handed the text's address on as the port.
        Misuse{"text_for_port", {"call", "rcw_opendevice", "i:0", "s:abc", "i:2", "s:350102", "i:0", "m"},
               "parameter 2 (port) is an integer: give i:N, not \"s:abc\""},
        Misuse{"number_for_buffer", {"call", "rcw_getpsamid", "i:0x41414141", "i:64", "i:0", "m"},
               "parameter 1 (psamId) is a text buffer: give b:N, not \"i:0x41414141\""},
        Misuse{"null_for_buffer", {"call", "rcw_closedevice", "i:0", "m"},
               "parameter 1 (info) is a text buffer: give b:N, not \"i:0\""},
        Misuse{"size_beyond_read_buffer", {"call", "rcw_readopencard4442_local", "i:0", "i:256", "b:24", "i:0", "m"},
               "parameter 2 (length) is the size of parameter 3 (data), 24 bytes: 256 is more"},
        Misuse{"size_beyond_written_bytes", {"call", "rcw_writeopencard4428_local", "i:0", "i:1024", "x:4142", "i:0", "m"},
               "parameter 2 (length) is the size of parameter 3 (data), 2 bytes: 1024 is more"},
        Misuse{"small_message_buffer", {"call", "rcw_getpsamid", "b:64", "i:64", "i:0", "b:1"},
               "parameter 4 (message) takes at least 500 bytes, not 1"},
        Misuse{"password_size", {"call", "rcw_checkpasswordopencard4442_local", "x:FFFF", "i:0", "m"},
               "parameter 1 (password) takes exactly 3 bytes, not 2"},
        Misuse{"ignored_given", {"call", "rcw_getpsamid", "b:64", "i:64", "i:7", "m"},
               "parameter 3 (unused3) is not read: give i:0, not \"i:7\""},
        Misuse{"buffer_size", {"call", "rcw_closedevice", "b:0", "m"}, "parameter 1 (info) is a buffer of 1 to 1048576 bytes, not 0"},
        Misuse{"hex", {"call", "rcw_closedevice", "x:ABC", "m"}, "parameter 1 (info) is a text buffer: give b:N, not \"x:ABC\""},
        Misuse{"named_unknown", {"call", "rcw_readopencardno_local", "region=350102", "branch=0001", "colour=red"},
               "rcw_readopencardno_local has no parameter named \"colour\""},
        Misuse{"named_missing", {"call", "rcw_readopencardno_local", "region=350102"}, "parameter 2 (branch) is needed"},
        Misuse{"named_hex_number", {"call", "rcw_readopencard4442_local", "offset=0x10", "length=4"},
               "parameter 1 (offset) takes a decimal integer, not \"0x10\""},
        // Found by request_fuzz: quoting a value that is not UTF-8 once ended rcwcli.
        Misuse{"named_not_utf8", {"call", "rcw_getpsamid", "psamIdSize=\xff"},
               "parameter 2 (psamIdSize) takes a decimal integer, not \"\xef\xbf\xbd\""},
        Misuse{"named_ignored", {"call", "rcw_getpsamid", "unused3=1"}, "parameter 3 (unused3) is not read: give nothing"},
        Misuse{"second_call", {"call", "rcw_closedevice", "b:512", "m", "then", "rcw_closedevice", "m"},
               "rcw_closedevice takes 2 arguments, 1 given: rcw_closedevice(info, message)"}),
    [](const testing::TestParamInfo<Misuse> &info) { return info.param.name; });

TEST(Rcwcli, TheDemoRunsEveryStep) {
    host::Outcome o = rcwcli({"demo"});
    EXPECT_EQ(o.status, 0) << o.out << o.err;
    EXPECT_NE(o.out.find("\ndemo: 10 steps, 10 succeeded\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("binding information ... bank card 6230580000123456789, phone 13800000000, status 1\n"),
              std::string::npos)
        << o.out;
}

TEST(Rcwcli, TheDemoTellsAFailedStep) {
    host::Outcome o = rcwcli({"--scenario", scenario_file("no_card", R"({"card": null})"), "demo"});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find(" 2 card number ... FAILED, returned 2: 读卡器中没有卡，请插卡\n"), std::string::npos) << o.out;
}

TEST(Rcwcli, SystemUsesThePlatformSearch) {
    Words version = {"--json", "--system", "call", "rcw_GetPSAMVersion", "b:8", "i:8"};
    // No backend on the platform's search: the library stays unbound.
    host::Outcome unbound = rcwcli(version, {"LD_LIBRARY_PATH="});
    EXPECT_EQ(json::parse(unbound.out)["return"], -1) << unbound.err;
    // The simulated ones on it: they answer (the reader is not open).
    host::Outcome found = rcwcli(version, {"LD_LIBRARY_PATH=" RCW_SIM_FOLDER});
    EXPECT_EQ(json::parse(found.out)["return"], 1) << found.err;
}
