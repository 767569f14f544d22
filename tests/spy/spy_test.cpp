// The desk recorder as an integrator and a field engineer use it: rcwcli runs
// as its own process with the spy backends in front of the simulated ones,
// and its recordings are turned into transcripts, scenarios and comparisons;
// the spies are also loaded as a host loads them.
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "command.h"
#include "platform/os.h"
#include "rcwclient.h"

using nlohmann::json;
using Words = std::vector<std::string>;

namespace {

const std::string sim = RCW_SIM_FOLDER, spies = RCW_SPY_FOLDER, fakes = RCW_FAKES;
const std::string sim_reader = sim + "/" RCW_READER_DRIVER_FILE, sim_service = sim + "/" RCW_CARD_SERVICE_FILE;

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Words lines_of(const std::string &text) {
    Words all;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    return all;
}

Words concat_words(Words a, const Words &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

host::Outcome rcwcli(const Words &words, const Words &environment = {}) {
    Words all = {RCWCLI};
    all.insert(all.end(), words.begin(), words.end());
    return host::run_command(environment, all);
}

unsigned mode_of(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 01000;
}

// A run of rcwcli through the spies over the simulated backends, and its log.
struct Recording {
    host::Outcome run;
    std::string log_path, log_text;
    json header;
    std::vector<json> calls;
};

Words spy_environment(const std::string &log) {
    return {"RCW_SPY_READER=" + sim_reader, "RCW_SPY_SERVICE=" + sim_service, "RCW_SPY_LOG=" + log};
}

Recording record(const std::string &name, Words environment, Words command = {"demo"}, bool fresh = true) {
    Recording r;
    r.log_path = "spy-" + name + ".jsonl";
    if (fresh) std::remove(r.log_path.c_str());
    Words all = spy_environment(r.log_path);
    all.insert(all.end(), environment.begin(), environment.end());
    Words words = {"--sim", spies};
    words.insert(words.end(), command.begin(), command.end());
    r.run = rcwcli(words, all);
    r.log_text = read_file(r.log_path);
    for (const std::string &line : lines_of(r.log_text)) {
        json doc = json::parse(line, nullptr, false);
        if (doc.contains("recording")) r.header = doc;
        else r.calls.push_back(doc);
    }
    return r;
}

// The transcript without its first line, which names the backends' folder,
// and without the purchase's time (the demo's clock) and the check value
// that covers it: two runs of the demo differ in nothing else.
std::string body(const std::string &transcript) {
    std::string rest = transcript.substr(transcript.find('\n') + 1);
    rest = std::regex_replace(rest, std::regex("\\|[0-9]{14}\\|"), "|(time)|");
    return std::regex_replace(rest, std::regex("check value [0-9A-F]{8}"), "check value (check)");
}

const json *value(const json &call, int word) {
    for (const json &v : call["values"])
        if (v["word"] == word) return &v;
    return nullptr;
}

json logged(const json &call, int word, const char *when) {
    const json *v = value(call, word);
    return v != nullptr && v->contains(when) ? (*v)[when] : json();
}

std::string text(const json &call, int word, const char *when) {
    json v = logged(call, word, when);
    return v.is_object() && v.contains("text") ? v["text"].get<std::string>() : "(none)";
}

const json &first_call(const Recording &r, const std::string &entry) {
    for (const json &c : r.calls)
        if (c["entry"] == entry) return c;
    static const json none = {{"entry", "(none)"}, {"values", json::array()}};
    ADD_FAILURE() << entry << " not logged";
    return none;
}

// The backend calls of the demo on the simulated desk, in order.
const std::vector<std::pair<std::string, int>> demo_calls = {
    {"IC_InitICCard", 1}, {"IC_Open", 1}, {"SSSE_GetRCWCardnoExtend", 0}, {"SSSE_GetRCWCardInfoExtend", 0},
    {"SSSE_MagcardRead", 1}, {"HNQ_GetEnvInf", 0}, {"stGetPSAMID", 0}, {"SSSE_ICGetInfo", 0},
    {"SSSE_ICPurchase", 0}, {"SSSE_ICTransLog", 0}, {"IC_Close", 1}, {"IC_GetErrorMessage", 1},
    {"IC_Close", 1},  // the library's own at unload
};

TEST(SpyDemo, BehavesAsWithoutTheSpyAndLogsEveryCallInOrder) {
    host::Outcome plain = rcwcli({"demo"});
    Recording r = record("demo", {});
    ASSERT_EQ(r.run.status, 0) << r.run.err;
    EXPECT_EQ(body(r.run.out), body(plain.out));
    EXPECT_EQ(r.run.err, "");

    // A header names the process; every line carries its id.
    EXPECT_EQ(r.log_text.compare(0, 24, "{\"recording\":\"rcwspy\",\"f"), 0) << r.log_text.substr(0, 80);
    EXPECT_EQ(r.header["mode"], "masked");
    EXPECT_EQ(r.header["program"], RCWCLI);
    EXPECT_EQ(r.header["library_version"], RCW_PROJECT_VERSION);
    ASSERT_EQ(r.calls.size(), demo_calls.size()) << r.log_text;
    for (std::size_t i = 0; i < demo_calls.size(); ++i) {
        const json &c = r.calls[i];
        EXPECT_EQ(c["seq"], i + 1);
        EXPECT_EQ(c["pid"], r.header["pid"]);
        EXPECT_EQ(c["entry"], demo_calls[i].first);
        EXPECT_EQ(c["result"], demo_calls[i].second) << c["entry"];
        EXPECT_EQ(c["library"], c["entry"].get<std::string>().compare(0, 3, "IC_") == 0 ? "hnqiccard" : "kvinterface");
        for (const char *key : {"time", "thread", "duration_us", "words"}) EXPECT_TRUE(c.contains(key)) << key;
    }
    const json &init = first_call(r, "IC_InitICCard");
    EXPECT_EQ(text(init, 1, "before"), "350102");
    const json &number = first_call(r, "SSSE_GetRCWCardnoExtend");
    EXPECT_EQ(number["words"].size(), 7u);
    EXPECT_EQ(number["words"][3], "0x40");  // the demo's 64-byte buffer
    EXPECT_EQ(text(number, 2, "before"), "0001");
    EXPECT_EQ(text(number, 5, "after"), "350102");  // a region code is no personal datum
    const json &stripe = first_call(r, "SSSE_MagcardRead");
    EXPECT_EQ(stripe["words"][0], "0x14");  // the time-out
}

// --- masking -------------------------------------------------------------------

// The demo desk's personal values (sim/scenarios/demo.json) and what the
// test puts into texts: none may appear in a masked log in any form.
const Words personal_values = {
    "H35010200012345", "350102D15600000500A1B2C3D4E5F6A7", "林小明", "19850612", "350102198506120018",
    "示例市中山路1号", "13800000000", "6230580000123456789", "HC350102000123456789", "示例市公安局", "20150101",
    "20350101", "6210350102000123", "123456", "654321", "A2131091", "125000", "124000", "123500",
    "持卡人林小明",
};

std::string hex_of(const std::string &bytes, bool upper) {
    const char *digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

std::string cp936_of(const std::string &utf8) {
    host::Outcome o = host::run_command({}, {"sh", "-c", "printf %s \"$1\" | iconv -f UTF-8 -t CP936", "-", utf8});
    return o.out;
}

// Every export once, as the simulated desk answers it with success.
Words every_export() {
    auto pairs = [](int n, int size) {
        std::string w;
        for (int i = 0; i < n; ++i) w += " b:" + std::to_string(size) + " i:" + std::to_string(size);
        return w;
    };
    const std::string calls[] = {
        "rcw_opendevice i:0 i:1 i:2 s:350102 i:0 m", "rcw_getpsamid b:32 i:32 i:0 m", "rcw_GetPSAMVersion b:32 i:32",
        "rcw_checkpasswordopencard4442_local x:FFFFFF i:0 m", "rcw_writeopencard4442_local i:16 i:2 x:C0DE i:0 m",
        "rcw_readopencard4442_local i:0 i:8 b:8 i:0 m", "rcw_errorcountopencard4442_local p:-1 i:0 m",
        "rcw_changepasswordopencard4442_local x:FFFFFF x:FFFFFF i:0 m",
        "rcw_checkpasswordopencard4428_local x:FFFF i:0 m", "rcw_readopencard4428_local i:0 i:1 b:1 i:0 m",
        "rcw_writeopencard4428_local i:0 i:1 x:00 i:0 m", "rcw_changepasswordopencard4428_local x:FFFF x:0000 i:0 m",
        "rcw_errorcountopencard4428_local p:0 i:0 m",
        "rcw_readopencardno_local s:350102 s:0001 b:32 i:32 b:8 i:8 m",
        "rcw_readopencardidentifier_local s:350102 s:0001 b:40 i:40 b:32 i:32 p:-1 m",
        "rcw_readopencardinfo_local s:350102 s:0001" + pairs(7, 64) + " m",
        "rcw_readopencardbasinfo_local s:350102 s:0001 i:0" + pairs(8, 40) + " m",
        "rcw_readopencardobscurename_local s:350102 s:0001 i:0 b:16 i:16 m",
        "rcw_readmagicopencard_local i:0 i:0 i:0 i:20 b:100 p:0 b:128 p:0 i:0 m",
        "rcw_readmagicextendopencard_local i:0 i:0 i:0 i:20 b:80 i:80 b:100 i:100 b:128 i:128 i:0 m",
        "rcw_readopenpinpad_local i:0 i:0 i:0 i:6 b:7 i:0 m", "rcw_MagicBankCard_ReadNo i:20 b:128 m",
        "rcw_KeyBoard_InputKey b:16 i:16 i:30 p:0 m", "rcw_KeyBoard_InputKeyAgain b:16 i:16 i:30 p:0 m",
        "rcw_KeyBoard_InputOldKey b:16 i:16 i:30 p:0 m", "rcw_KeyBoard_InputNewKey b:16 i:16 i:30 p:0 m",
        "rcw_KeyBoard_InputKeyAgain2 b:16 i:16 i:30 p:0 m", "rcw_KeyBoard_ModifySucess m",
        "rcw_ReadECard b:64 i:64 i:30 p:0 m", "rcw_SetECardAutoRead i:1 m", "rcw_ECard_AutoReadTime i:500 m",
        "rcw_IDCard_Read_New2018 b:256 i:256 p:0 m",
        "HNQ_ReadopenIDcard b:32 b:4 b:20 b:9 b:72 b:19 b:32 b:9 b:9 m", "RCW_ICGetInfo b:32 i:32 p:0 p:0 m",
        "RCW_ICPurchase i:1000 s:T1 s:20250101120000 s:123456 p:0 b:8 i:8 b:9 i:9 i:0 i:0 m",
        "RCW_ICPurchaseCS i:500 s:T1 s:20250101120500 s:123456 p:0 b:8 i:8 b:9 i:9 i:0 i:0 m",
        "RCW_ICTransLog b:512 i:512 p:0 m", "rcw_getauthinfo s:35010001 b:32 i:32 p:0 m",
        "rcw_getcardnoauthinfo s:35010001 s:H35010200012345 b:32 i:32 p:0 i:0 m",
        "rcw_GetBindInfo b:49 b:33 p:-1 i:0", "rcw_GetBankCardNo b:32 i:32", "rcw_GetCityopen b:32 i:32",
        "rcw_ReadCardBas s:350102 i:0" + pairs(8, 40),
        // What a host left in its message buffer, and the driver's error
        // text after a failure that names the patient.
        "rcw_readopencardno_local s:350102 s:0009 b:32 i:32 b:8 i:8 m:持卡人林小明，身份证350102198506120018",
        "rcw_closedevice b:64 m",
    };
    Words words = {"--unchecked", "call"};  // a host's own buffers, as given
    for (const std::string &call : calls) {
        std::istringstream split(call);
        for (std::string w; split >> w;) words.push_back(w);
        words.push_back("then");
    }
    words.pop_back();
    return words;
}

// A desk whose driver names the patient in its error text and message.
const char *const naming_desk = "spy-naming-desk.json";

void write_naming_desk() {
    std::string demo = read_file(RCW_DEMO_SCENARIO);
    json desk = json::parse(demo);
    desk["inject"]["SSSE_GetRCWCardIdentifierExtend"] = {
        {"result", 2}, {"text", "持卡人林小明 身份证350102198506120018 卡片已锁"},
        {"message", "持卡人林小明 身份证350102198506120018 卡片已锁"}};
    std::ofstream(naming_desk) << desk.dump();
}

TEST(SpyPrivacy, MaskedLogsHoldNoPersonalValueInAnyForm) {
    write_naming_desk();
    Words identifier = {"--unchecked", "call", "rcw_opendevice", "i:0", "i:1", "i:2", "s:350102", "i:0", "m", "then",
                        "rcw_readopencardidentifier_local", "s:350102", "s:0001", "b:40", "i:40", "b:32", "i:32",
                        "p:-1", "m", "then", "rcw_closedevice", "b:64", "m"};
    std::vector<Recording> recordings = {
        record("privacy-demo", {}),
        record("privacy-exports", {}, every_export()),
        record("privacy-texts", {}, concat_words({"--scenario", naming_desk}, identifier)),
    };
    for (const Recording &r : recordings) {
        SCOPED_TRACE(r.log_path);
        ASSERT_GE(r.run.status, 0) << r.run.err;
        ASSERT_GT(r.calls.size(), 3u) << r.log_text;
        // Everything but the words (addresses) and the times and ids, whose
        // digits may happen to spell a short value.
        std::string logged_values = r.header.dump();
        for (json c : r.calls) {
            for (const char *key : {"words", "time", "thread", "pid", "duration_us", "seq"}) c.erase(key);
            logged_values += "\n" + c.dump();
        }
        for (const std::string &v : personal_values) {
            std::string cp936 = cp936_of(v);
            for (const std::string &form : {v, hex_of(cp936, false), hex_of(cp936, true), hex_of(v, false)})
                EXPECT_EQ(logged_values.find(form), std::string::npos) << v << " as " << form;
        }
    }
    // The failure really carried the text, into the message buffer and as
    // the driver's error text; the log kept its length and a hash.
    int texts = 0;
    for (const json &c : recordings[2].calls)
        for (const json &v : c["values"])
            if (v.contains("after") && v["after"].value("length", 0) == 33) {
                EXPECT_EQ(v["after"]["masked"], "free_text");
                EXPECT_EQ(v["after"]["hash"].get<std::string>().size(), 8u);
                ++texts;
            }
    EXPECT_EQ(texts, 2) << recordings[2].log_text;
}

// How each kind of personal value is shown masked, and in full when asked.
TEST(SpyPrivacy, EachClassIsMaskedAsItsRowSays) {
    struct Field {
        const char *entry;
        int word;
        json masked;  // what the masked log shows, without the hash
        const char *full;
    };
    const Field fields[] = {
        {"SSSE_GetRCWCardnoExtend", 3, {{"masked", "card_number"}, {"length", 15}, {"shown", "H35010*****2345"}},
         "H35010200012345"},
        {"SSSE_GetRCWCardInfoExtend", 3, {{"masked", "name"}, {"length", 3}}, "林小明"},
        {"SSSE_GetRCWCardInfoExtend", 5, {{"masked", "sex"}, {"length", 1}}, "男"},
        {"SSSE_GetRCWCardInfoExtend", 9, {{"masked", "birth_date"}, {"length", 8}}, "19850612"},
        {"SSSE_GetRCWCardInfoExtend", 11,
         {{"masked", "identity_number"}, {"length", 18}, {"shown", "**************0018"}}, "350102198506120018"},
        // Short: at most the last 2 characters.
        {"SSSE_GetRCWCardInfoExtend", 15, {{"masked", "phone"}, {"length", 11}, {"shown", "*********00"}},
         "13800000000"},
        {"SSSE_ICGetInfo", 1, {{"masked", "bank_card"}, {"length", 16}, {"shown", "621035******0123"}},
         "6210350102000123"},
    };
    Recording masked = record("classes-masked", {});
    Recording full = record("classes-full", {"RCW_SPY_FULL=1"});
    ASSERT_EQ(masked.run.status, 0) << masked.run.err;
    ASSERT_EQ(full.run.status, 0) << full.run.err;
    EXPECT_EQ(full.header["mode"], "full");
    for (const Field &f : fields) {
        SCOPED_TRACE(std::string(f.entry) + " word " + std::to_string(f.word));
        json shown = logged(first_call(masked, f.entry), f.word, "after");
        ASSERT_TRUE(shown.is_object() && shown.contains("hash")) << shown;
        shown.erase("hash");
        EXPECT_EQ(shown, f.masked);
        EXPECT_EQ(text(first_call(full, f.entry), f.word, "after"), f.full);
    }
    // A PIN keeps not even its length.
    json pin = logged(first_call(masked, "SSSE_ICPurchase"), 4, "before");
    EXPECT_EQ(pin, json({{"masked", "secret"}}));
    EXPECT_EQ(text(first_call(full, "SSSE_ICPurchase"), 4, "before"), "123456");
    // The same value hashes alike in two recordings of one desk.
    Recording again = record("classes-again", {});
    EXPECT_EQ(logged(first_call(again, "SSSE_GetRCWCardnoExtend"), 3, "after"),
              logged(first_call(masked, "SSSE_GetRCWCardnoExtend"), 3, "after"));
}

// Message buffers: the library's own texts in clear, anything else masked.
TEST(SpyPrivacy, FreeTextsAreClearOnlyWhenTheLibrarySaidThem) {
    struct Case {
        const char *message;  // what the backend writes
        bool clear;
    };
    const Case cases[] = {
        {"网点编码错误！", true},  // one of the library's catalogue texts
        {"林小明", false},
        {"网点编码错误！林小明", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        json desk = json::parse(read_file(RCW_DEMO_SCENARIO));
        desk["inject"]["SSSE_GetRCWCardnoExtend"] = {{"result", 4}, {"message", c.message}};
        std::ofstream("spy-message-desk.json") << desk.dump();
        Recording r = record("free-text", {},
                             {"--scenario", "spy-message-desk.json", "call", "rcw_opendevice", "i:0", "i:1", "i:2",
                              "s:350102", "i:0", "m", "then", "rcw_readopencardno_local", "s:350102", "s:0001",
                              "b:32", "i:32", "b:8", "i:8", "m"});
        json after = logged(first_call(r, "SSSE_GetRCWCardnoExtend"), 7, "after");
        if (c.clear) EXPECT_EQ(after, json({{"text", c.message}}));
        else EXPECT_EQ(after.value("masked", ""), "free_text") << after;
    }
}

// --- only what the backend did -----------------------------------------------------

TEST(SpyRecording, AFailedCallLogsNoOutputItDidNotWrite) {
    json desk = json::parse(read_file(RCW_DEMO_SCENARIO));
    desk["inject"]["SSSE_GetRCWCardnoExtend"] = {{"result", 4}};
    std::ofstream("spy-failing-desk.json") << desk.dump();
    // The host's buffers still hold the previous patient's number.
    Recording r = record("failed", {"RCW_SPY_FULL=1"},
                         {"--scenario", "spy-failing-desk.json", "--unchecked", "call", "rcw_opendevice", "i:0", "i:1", "i:2",
                          "s:350102", "i:0", "m", "then", "rcw_readopencardno_local", "s:350102", "s:0001",
                          "s:H35010200012345                ", "i:32", "b:8", "i:8", "m"});
    const json &failed = first_call(r, "SSSE_GetRCWCardnoExtend");
    EXPECT_EQ(failed["result"], 4);
    EXPECT_EQ(value(failed, 3), nullptr) << failed;  // an output it never wrote: not logged at all
    host::Outcome scenario = rcwcli({"spy-scenario", r.log_path});
    ASSERT_EQ(scenario.status, 0) << scenario.err;
    json answer = json::parse(scenario.out)["replay"]["SSSE_GetRCWCardnoExtend"][0];
    EXPECT_FALSE(answer.contains("outputs")) << answer;
}

// A message buffer the host did not clear, ending where its memory ends: the
// recorder reads no more of it than the smallest one an export may be given.
TEST(SpyRecording, AnUnclearedMessageBufferAtAPageEndIsReadNoFurther) {
    rcw::os::set_environment("RCW_SPY_LOG", "spy-page-end.jsonl");
    rcw::os::set_environment("RCW_SPY_READER", sim_reader);
    rcw::os::set_environment("RCW_SPY_SERVICE", sim_service);
    void *reader = rcw::os::load_library((spies + "/" RCW_READER_DRIVER_FILE).c_str());
    void *service = rcw::os::load_library((spies + "/" RCW_CARD_SERVICE_FILE).c_str());
    ASSERT_TRUE(reader && service);
    using Init = int (*)(const char *, const char *);
    using Open = int (*)();
    using Query = int (*)(const char *, const char *, rcw_word, rcw_word, rcw_word, rcw_word, char *);
    ASSERT_NE(reinterpret_cast<Init>(rcw::os::find_symbol(reader, "IC_InitICCard"))("350102", "3C9A17E05B42D8F6"), 0);
    ASSERT_NE(reinterpret_cast<Open>(rcw::os::find_symbol(reader, "IC_Open"))(), 0);
    long page = sysconf(_SC_PAGESIZE);
    char *pages = static_cast<char *>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
    const std::size_t smallest = 41;  // the smallest message buffer of the contract's exports
    char *msg = pages + page - smallest;
    std::memset(msg, 'A', smallest);  // no terminator anywhere
    char number[32] = {}, region[8] = {};
    auto query = reinterpret_cast<Query>(rcw::os::find_symbol(service, "SSSE_GetRCWCardnoExtend"));
    EXPECT_EQ(query("350102", "0001", rcw_word(number), sizeof number, rcw_word(region), sizeof region, msg), 0);
    EXPECT_STREQ(number, "H35010200012345");
    munmap(pages, 2 * page);
    rcw::os::release_library(service);
    rcw::os::release_library(reader);
}

// --- the log file --------------------------------------------------------------------

TEST(SpyFiles, ALogOnlyItsOwnerReadsOrNone) {
    const std::string dir = "spy-files";
    host::run_command({}, {"rm", "-rf", dir});
    mkdir(dir.c_str(), 0700);
    struct Case {
        const char *name;
        std::string setup;  // shell commands in dir
        std::string log;
        std::string line;   // the spy's one line ends so; empty: accepted
    };
    const Case cases[] = {
        {"new file", "", "new.jsonl", ""},
        {"symbolic link", "touch target && chmod 600 target && ln -s target link.jsonl", "link.jsonl",
         "is a symbolic link; calls go on unlogged"},
        {"pipe", "mkfifo pipe.jsonl", "pipe.jsonl", "is a pipe; calls go on unlogged"},
        {"folder", "mkdir folder.jsonl", "folder.jsonl", "Is a directory; calls go on unlogged"},
        {"device", "", "/dev/null", "is not a regular file; calls go on unlogged"},
        {"readable by others", "touch open.jsonl && chmod 644 open.jsonl", "open.jsonl",
         "may be read by others (use a file of mode 0600); calls go on unlogged"},
        {"another user's", "touch theirs.jsonl && chmod 600 theirs.jsonl && chown 65534 theirs.jsonl", "theirs.jsonl",
         "belongs to another user; calls go on unlogged"},
        {"hard link", "touch mine && chmod 600 mine && ln mine linked.jsonl", "linked.jsonl",
         "has other names (hard links); calls go on unlogged"},
        {"not a recording", "echo hello > other.jsonl && chmod 600 other.jsonl", "other.jsonl",
         "is not a recording of the desk recorder; calls go on unlogged"},
    };
    host::Outcome plain = rcwcli({"demo"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.setup.empty()) host::run_command({}, {"sh", "-c", "cd " + dir + " && " + c.setup});
        if (std::string(c.name) == "another user's" && geteuid() != 0) continue;  // only root can hand a file over
        std::string log = c.log[0] == '/' ? c.log : dir + "/" + c.log;
        Words environment = spy_environment(log);
        environment.push_back("RCW_SPY_KEY=" + dir + "/key");
        host::Outcome o = rcwcli({"--sim", spies, "demo"}, environment);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(body(o.out), body(plain.out));
        if (c.line.empty()) {
            EXPECT_EQ(o.err, "");
            EXPECT_EQ(mode_of(log), 0600u);
            EXPECT_EQ(mode_of(dir + "/key"), 0600u);
        } else {
            ASSERT_EQ(lines_of(o.err).size(), 1u) << o.err;
            EXPECT_EQ(o.err, "rcwspy: log " + log + ": " + c.line + "\n");
        }
    }
    EXPECT_EQ(read_file(dir + "/target"), "");  // the link's target untouched
}

TEST(SpyFiles, FullAndMaskedRecordingsNeverShareAFile) {
    Recording masked = record("mixed", {});
    ASSERT_EQ(masked.calls.size(), demo_calls.size());
    Recording full = record("mixed", {"RCW_SPY_FULL=1"}, {"demo"}, false);
    EXPECT_EQ(full.run.status, 0);
    EXPECT_EQ(full.run.err, "rcwspy: log spy-mixed.jsonl: holds a masked recording; a full recording goes to a "
                            "file of its own; calls go on unlogged\n");
    EXPECT_EQ(full.log_text, masked.log_text);
    // A second masked run appends, with its own header.
    Recording second = record("mixed", {}, {"demo"}, false);
    EXPECT_EQ(second.run.err, "");
    EXPECT_EQ(second.calls.size(), 2 * demo_calls.size());
}

// A failing write costs the host nothing: one line, logging stops, no
// signal, no torn line.
TEST(SpyFiles, AFileSizeLimitStopsLoggingNotTheHost) {
    std::remove("spy-limited.jsonl");
    Words environment = spy_environment("spy-limited.jsonl");
    Words words = {"sh", "-c", "ulimit -f 4 && exec \"$@\"", "-", RCWCLI, "--sim", spies, "demo"};
    host::Outcome o = host::run_command(environment, words);
    EXPECT_EQ(o.status, 0) << "the host did not end normally: " << o.err;
    EXPECT_NE(o.out.find("close the reader"), std::string::npos) << o.out;
    Words err = lines_of(o.err);
    ASSERT_EQ(err.size(), 1u) << o.err;
    EXPECT_EQ(err[0].compare(0, 35, "rcwspy: log spy-limited.jsonl: File"), 0) << err[0];
    std::string log = read_file("spy-limited.jsonl");
    EXPECT_LE(log.size(), 4096u);
    EXPECT_EQ(log.back(), '\n');
    for (const std::string &line : lines_of(log)) EXPECT_FALSE(json::parse(line, nullptr, false).is_discarded()) << line;
}

TEST(SpyFiles, ASizeCapRotatesToDotOne) {
    for (const char *f : {"spy-capped.jsonl", "spy-capped.jsonl.1"}) std::remove(f);
    Words environment = spy_environment("spy-capped.jsonl");
    environment.push_back("RCW_SPY_MAX_BYTES=4096");
    for (int run = 0; run < 2; ++run) EXPECT_EQ(rcwcli({"--sim", spies, "demo"}, environment).status, 0);
    std::string now = read_file("spy-capped.jsonl"), old = read_file("spy-capped.jsonl.1");
    EXPECT_LE(now.size(), 4096u);
    EXPECT_LE(old.size(), 4096u);
    EXPECT_EQ(mode_of("spy-capped.jsonl.1"), 0600u);
    for (const std::string &file : {now, old}) EXPECT_EQ(file.compare(0, 24, "{\"recording\":\"rcwspy\",\"f"), 0);
}

// --- reading recordings ----------------------------------------------------------------

TEST(SpyLog, ALineOfTheWrongShapeIsNamedAndSkipped) {
    Recording r = record("shapes", {});
    Words lines = lines_of(r.log_text);
    ASSERT_GT(lines.size(), 4u);
    const Words wrong = {
        "not json",
        "{\"seq\": 1}",
        "{\"seq\":1,\"pid\":1,\"entry\":\"IC_Open\",\"result\":\"0\",\"words\":[],\"values\":[]}",
        "{\"seq\":1,\"pid\":1,\"entry\":\"IC_Open\",\"result\":0,\"words\":[1],\"values\":[]}",
        "{\"seq\":1,\"pid\":1,\"entry\":\"IC_Open\",\"result\":0,\"words\":[],\"values\":[{\"word\":3,\"kind\":\"text\"}]}",
        "{\"seq\":1,\"pid\":1,\"entry\":\"IC_Open\",\"result\":0,\"words\":[\"0x1\"],\"values\":[{\"word\":1,"
        "\"kind\":\"text\",\"after\":{\"text\":5}}]}",
    };
    std::string text = lines[0] + "\n" + lines[1] + "\n";
    for (const std::string &w : wrong) text += w + "\n";
    for (std::size_t i = 2; i < lines.size(); ++i) text += lines[i] + "\n";
    text += lines.back().substr(0, lines.back().size() / 2);  // a torn last line
    std::ofstream("spy-shapes-wrong.jsonl") << text;
    for (const char *command : {"spy-log", "spy-scenario"}) {
        SCOPED_TRACE(command);
        host::Outcome o = rcwcli({command, "spy-shapes-wrong.jsonl"});
        EXPECT_EQ(o.status, 0) << o.err;
        Words err = lines_of(o.err);
        Words expected;
        for (std::size_t i = 0; i < wrong.size(); ++i)
            expected.push_back("rcwcli: spy-shapes-wrong.jsonl line " + std::to_string(i + 3) +
                               ": not a line of the desk recorder; skipped");
        expected.push_back("rcwcli: spy-shapes-wrong.jsonl line " + std::to_string(lines.size() + wrong.size() + 1) +
                           ": not a line of the desk recorder; skipped");
        err.erase(std::remove_if(err.begin(), err.end(), [](const std::string &l) { return l.find("masked") != std::string::npos; }),
                  err.end());
        EXPECT_EQ(err, expected);
    }
    host::Outcome shown = rcwcli({"spy-log", "spy-shapes-wrong.jsonl"});
    EXPECT_EQ(lines_of(shown.out).size(), lines.size());  // the header and every sound call
}

TEST(SpyReplay, RecordingReplayedOnAnEmptyDeskGivesTheSameTranscript) {
    Recording original = record("original", {"RCW_SPY_FULL=1"});
    ASSERT_EQ(original.run.status, 0) << original.run.err;
    host::Outcome converted = rcwcli({"spy-scenario", original.log_path, "--out", "spy-replayed-desk.json"});
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(converted.err, "");
    EXPECT_EQ(mode_of("spy-replayed-desk.json"), 0600u);  // it holds the patient's data
    json scenario = json::parse(read_file("spy-replayed-desk.json"));
    std::set<std::string> keys;
    for (auto it = scenario.begin(); it != scenario.end(); ++it) keys.insert(it.key());
    EXPECT_EQ(keys, (std::set<std::string>{"comment", "replay"}));  // nothing on the desk

    Recording replayed = record("replayed", {"RCW_SPY_FULL=1"}, {"--scenario", "spy-replayed-desk.json", "demo"});
    ASSERT_EQ(replayed.run.status, 0) << replayed.run.err;
    EXPECT_EQ(replayed.run.out, original.run.out);
    // The same arguments went in, but for the purchase's time when the clock
    // passed a second meanwhile.
    auto but_the_clock = [](const std::string &err) {
        return std::regex_replace(err, std::regex("rcwsim: replay SSSE_ICPurchase answer 1: word 3 was \"[0-9]{14}\" "
                                                  "when recorded, now \"[0-9]{14}\"\n"), "");
    };
    EXPECT_EQ(but_the_clock(replayed.run.err), "");
    host::Outcome direct = rcwcli({"--scenario", "spy-replayed-desk.json", "demo"});
    EXPECT_EQ(direct.status, 0) << direct.err;
    EXPECT_EQ(but_the_clock(direct.err), "");
    EXPECT_EQ(body(direct.out), body(original.run.out));

    // spy-diff: the recording and its replay agree call by call (but for
    // the purchase's time, if the clock moved on).
    host::Outcome same = rcwcli({"spy-diff", original.log_path, replayed.log_path});
    if (same.status == 0) {
        EXPECT_EQ(same.out, "the recordings agree call for call (13 calls)\n");
    } else {
        EXPECT_TRUE(std::regex_match(same.out, std::regex("call 9: SSSE_ICPurchase; word 3 before: \"[0-9]{14}\" -> "
                                                          "\"[0-9]{14}\"\n1 of 13 calls differ\n")))
            << same.out;
    }

    // Other arguments than recorded: the replay says where.
    host::Outcome other = rcwcli({"--scenario", "spy-replayed-desk.json", "call", "rcw_opendevice", "i:0", "i:1", "i:2",
                                  "s:350102", "i:0", "m", "then", "rcw_readopencardno_local", "s:350102", "s:0002",
                                  "b:64", "i:64", "b:16", "i:16", "m"});
    EXPECT_EQ(other.err, "rcwsim: replay SSSE_GetRCWCardnoExtend answer 1: word 2 was \"0001\" when recorded, now "
                         "\"0002\"\n");
}

TEST(SpyReplay, ScenariosArePerProcessAndOnlyTheirOwners) {
    Recording first = record("processes", {"RCW_SPY_FULL=1"});
    Recording both = record("processes", {"RCW_SPY_FULL=1"}, {"demo"}, false);
    ASSERT_EQ(both.calls.size(), 2 * demo_calls.size());
    long long pid = first.header["pid"].get<long long>();
    host::Outcome refused = rcwcli({"spy-scenario", both.log_path});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("holds 2 processes; choose one with --pid"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--pid " + std::to_string(pid)), std::string::npos) << refused.err;

    std::remove("spy-process.json");
    host::Outcome one = host::run_command({}, {"sh", "-c", "umask 022 && exec \"$@\" > spy-process.json", "-", RCWCLI,
                                               "spy-scenario", both.log_path, "--pid", std::to_string(pid)});
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(mode_of("spy-process.json"), 0600u);
    json replay = json::parse(read_file("spy-process.json"))["replay"];
    EXPECT_EQ(replay["IC_Close"].size(), 2u);  // one process's calls only

    // A file with another name that others may read, or a device that takes
    // nothing: refused, not written half or in the open.
    std::remove("spy-process-alias.json");
    ASSERT_EQ(host::run_command({}, {"sh", "-c", "echo kept > spy-process-alias.json && chmod 644 spy-process-alias.json"
                                                 " && ln -f spy-process-alias.json spy-process-other.json"}).status, 0);
    for (const char *target : {"spy-process-other.json", "/dev/full"}) {
        SCOPED_TRACE(target);
        host::Outcome refused_out = host::run_command(
            {}, {"sh", "-c", std::string("exec \"$@\" > ") + target, "-", RCWCLI, "spy-scenario", both.log_path,
                                             "--pid", std::to_string(pid)});
        EXPECT_EQ(refused_out.status, 1) << refused_out.err;
    }
    EXPECT_EQ(read_file("spy-process-alias.json"), "");  // the shell emptied it; nothing of the patient's went in
}

TEST(SpyReplay, DiffNamesTheCallsThatDiffer) {
    json desk = json::parse(read_file(RCW_DEMO_SCENARIO));
    desk["card"]["number"] = "H35010200099999";
    std::ofstream("spy-other-card.json") << desk.dump();
    Recording before = record("diff-before", {});
    Recording after = record("diff-after", {}, {"--scenario", "spy-other-card.json", "demo"});
    host::Outcome diff = rcwcli({"spy-diff", before.log_path, after.log_path});
    EXPECT_EQ(diff.status, 1);
    Words out = lines_of(diff.out);
    ASSERT_GE(out.size(), 2u) << diff.out;
    EXPECT_EQ(out[0].compare(0, 38, "call 3: SSSE_GetRCWCardnoExtend; word "), 0) << out[0];
    EXPECT_NE(out[0].find("H35010*****2345"), std::string::npos) << out[0];
    EXPECT_NE(out[0].find("H35010*****9999"), std::string::npos) << out[0];
    EXPECT_EQ(diff.out.find("H35010200099999"), std::string::npos);
}

// --- problems at load ------------------------------------------------------------------

TEST(SpyFailures, EachProblemGivesOneClearLine) {
    struct Case {
        const char *name;
        Words environment;
        std::string line;           // the spy's line begins so
        const char *library_line;   // the library's binding failure names this backend; null: binds
    };
    const Case cases[] = {
        {"reader missing", {"RCW_SPY_READER=/nonexistent/libhnqiccard.so"},
         "rcwspy: hnqiccard: /nonexistent/libhnqiccard.so: cannot open", "卡具接口加载失败"},
        {"reader lacks IC_Open", {"RCW_SPY_READER=" + fakes + "/without_IC_Open/" RCW_READER_DRIVER_FILE},
         "rcwspy: hnqiccard: " + fakes + "/without_IC_Open/" RCW_READER_DRIVER_FILE " lacks the entry point IC_Open",
         "卡具接口加载失败"},
        {"log unwritable", {"RCW_SPY_LOG=/nonexistent/spy.jsonl"},
         "rcwspy: log /nonexistent/spy.jsonl: No such file or directory; calls go on unlogged", nullptr},
        {"a roles file (no longer read)", {"RCW_SPY_ROLES=/opt/desk/roles.json"},
         "rcwspy: roles file /opt/desk/roles.json: roles files are no longer read", nullptr},
        {"contract unreadable", {"RCW_SPY_CONTRACT=/nonexistent/contract.json"},
         "rcwspy: contract /nonexistent/contract.json: cannot be read; the built-in contract applies", nullptr},
        {"no backend named", {"RCW_SPY_SERVICE="}, "rcwspy: kvinterface: no real backend named; set RCW_SPY_SERVICE",
         "RCW接口加载失败"},
        {"size cap not a number", {"RCW_SPY_MAX_BYTES=lots"}, "rcwspy: RCW_SPY_MAX_BYTES lots: not a number", nullptr},
    };
    host::Outcome plain = rcwcli({"demo"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Words environment = spy_environment("spy-failure.jsonl");
        std::remove("spy-failure.jsonl");
        environment.insert(environment.end(), c.environment.begin(), c.environment.end());
        host::Outcome o = rcwcli({"--sim", spies, "demo"}, environment);
        ASSERT_GE(o.status, 0) << "crashed: " << o.err;
        int spy_lines = 0;
        bool library_named = false;
        for (const std::string &line : lines_of(o.err)) {
            if (line.compare(0, 7, "rcwspy:") == 0) {
                ++spy_lines;
                EXPECT_EQ(line.compare(0, c.line.size(), c.line), 0) << line;
            }
            if (c.library_line != nullptr && line.compare(0, 10, "rcwclient:") == 0)
                library_named = line.find(c.library_line) != std::string::npos;
        }
        EXPECT_EQ(spy_lines, 1) << o.err;
        if (c.library_line != nullptr) {
            EXPECT_TRUE(library_named) << o.err;
            EXPECT_EQ(o.status, 1);
        } else {
            EXPECT_EQ(o.status, 0);
            EXPECT_EQ(body(o.out), body(plain.out));
        }
    }
}

// The spies export exactly what the real backend offers, the optional entry
// point included: a host's look-up finds it only where the real one has it.
TEST(SpyExports, LookUpFindsWhatTheRealBackendOffers) {
    rcw::os::set_environment("RCW_SPY_LOG", "spy-exports.jsonl");
    std::remove("spy-exports.jsonl");
    for (const bool complete : {true, false}) {
        std::string real = fakes + (complete ? "/complete" : "/without_stGetCardNoAuthInfo") + "/" RCW_CARD_SERVICE_FILE;
        rcw::os::set_environment("RCW_SPY_SERVICE", real);
        std::string why;
        void *spy = rcw::os::load_library(spies + "/" RCW_CARD_SERVICE_FILE, why);
        ASSERT_NE(spy, nullptr) << why;
        EXPECT_EQ(rcw::os::find_symbol(spy, "stGetCardNoAuthInfo") != nullptr, complete) << real;
        EXPECT_NE(rcw::os::find_symbol(spy, "stGetAuthInfo"), nullptr);
        rcw::os::release_library(spy);
    }
}

}  // namespace
