// The desk recorder as an integrator uses it: rcwcli runs as its own process
// with the spy backends in front of the simulated ones, and its recordings
// are turned into transcripts and replayed; the spies are also loaded as a
// host loads them.
#include <stdlib.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "backends/entry_points.h"
#include "command.h"
#include "platform/os.h"

using nlohmann::json;
using Words = std::vector<std::string>;

namespace {

const std::string sim = RCW_SIM_FOLDER, spies = RCW_SPY_FOLDER, fakes = RCW_FAKES;
const std::string sim_reader = sim + "/" RCW_READER_DRIVER_FILE, sim_service = sim + "/" RCW_CARD_SERVICE_FILE;
const std::string roles = sim + "/roles.json";

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

host::Outcome rcwcli(const Words &words, const Words &environment = {}) {
    Words all = {RCWCLI};
    all.insert(all.end(), words.begin(), words.end());
    return host::run_command(environment, all);
}

// A run of the demo through the spies over the simulated backends, and its log.
struct Recording {
    host::Outcome run;
    std::string log_path, log_text;
    std::vector<json> calls;
};

Recording record(const std::string &name, Words environment, Words options = {}) {
    Recording r;
    r.log_path = "spy-" + name + ".jsonl";
    std::remove(r.log_path.c_str());
    environment.insert(environment.begin(),
                       {"RCW_SPY_READER=" + sim_reader, "RCW_SPY_SERVICE=" + sim_service, "RCW_SPY_LOG=" + r.log_path});
    Words words = {"--sim", spies};
    words.insert(words.end(), options.begin(), options.end());
    words.push_back("demo");
    r.run = rcwcli(words, environment);
    r.log_text = read_file(r.log_path);
    std::istringstream lines(r.log_text);
    for (std::string line; std::getline(lines, line);) r.calls.push_back(json::parse(line));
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

std::string text(const json &call, int word, const char *when) {
    const json *v = value(call, word);
    if (v == nullptr || !v->contains(when) || !(*v)[when].contains("text")) return "(none)";
    return (*v)[when]["text"].get<std::string>();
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

    ASSERT_EQ(r.calls.size(), demo_calls.size()) << r.log_text;
    for (std::size_t i = 0; i < demo_calls.size(); ++i) {
        const json &c = r.calls[i];
        EXPECT_EQ(c["seq"], i + 1);
        EXPECT_EQ(c["entry"], demo_calls[i].first);
        EXPECT_EQ(c["result"], demo_calls[i].second) << c["entry"];
        EXPECT_EQ(c["library"], c["entry"].get<std::string>().compare(0, 3, "IC_") == 0 ? "hnqiccard" : "kvinterface");
        for (const char *key : {"time", "thread", "duration_us", "words"}) EXPECT_TRUE(c.contains(key)) << key;
    }
    // The words the contracts fix, with the values the simulated desk has.
    const json &init = first_call(r, "IC_InitICCard");
    EXPECT_EQ(text(init, 1, "before"), "350102");
    EXPECT_EQ(text(init, 2, "before"), "3C9A17E05B42D8F6");
    const json &number = first_call(r, "SSSE_GetRCWCardnoExtend");
    EXPECT_EQ(number["words"].size(), 7u);
    EXPECT_EQ(number["words"][3], "0x40");  // the demo's 64-byte buffer
    EXPECT_EQ(text(number, 2, "before"), "0001");
    EXPECT_EQ(text(number, 7, "after"), "");
    EXPECT_EQ(value(number, 3), nullptr);  // no roles file: no word the contracts leave open is read
    const json &stripe = first_call(r, "SSSE_MagcardRead");
    EXPECT_EQ(stripe["words"][0], "0x14");  // the time-out
    EXPECT_EQ(text(stripe, 2, "after"), ";623058*************=*************0000");
    EXPECT_EQ((*value(stripe, 3))["after"]["byte"], 38);
    const json &binding = first_call(r, "HNQ_GetEnvInf");
    EXPECT_EQ(text(binding, 1, "after"), "20240301093000");
    EXPECT_EQ(text(binding, 3, "after"), "示例银行");
    EXPECT_EQ((*value(binding, 5))["after"]["int"], 1);
    EXPECT_EQ(text(first_call(r, "IC_GetErrorMessage"), 1, "after"), "读卡器已关闭");
}

TEST(SpyDemo, PersonalDataIsMaskedUnlessAskedFor) {
    struct Field {
        const char *entry;
        int word;
        const char *when, *masked, *full;
    };
    const Field fields[] = {
        {"SSSE_GetRCWCardnoExtend", 3, "after", "H35010*****2345", "H35010200012345"},
        {"SSSE_GetRCWCardInfoExtend", 3, "after", "林**", "林小明"},
        {"SSSE_GetRCWCardInfoExtend", 11, "after", "**************0018", "350102198506120018"},
        {"SSSE_GetRCWCardInfoExtend", 13, "after", "示*******", "示例市中山路1号"},
        {"SSSE_GetRCWCardInfoExtend", 15, "after", "*******0000", "13800000000"},
        {"SSSE_MagcardRead", 2, "after", ";623058*************=*************0000", ";6230580000123456789=30121200000000000"},
        {"SSSE_ICGetInfo", 1, "after", "621035******0123", "6210350102000123"},
        {"SSSE_ICPurchase", 4, "before", "******", "123456"},
        {"SSSE_GetRCWCardnoExtend", 5, "after", "350102", "350102"},  // a region code is no personal datum
    };
    Recording masked = record("masked", {"RCW_SPY_ROLES=" + roles});
    Recording full = record("full", {"RCW_SPY_ROLES=" + roles, "RCW_SPY_FULL=1"});
    ASSERT_EQ(masked.run.status, 0) << masked.run.err;
    ASSERT_EQ(full.run.status, 0) << full.run.err;
    for (const Field &f : fields) {
        EXPECT_EQ(text(first_call(masked, f.entry), f.word, f.when), f.masked) << f.entry << " word " << f.word;
        EXPECT_EQ(text(first_call(full, f.entry), f.word, f.when), f.full) << f.entry << " word " << f.word;
    }
    for (const char *secret : {"H35010200012345", "林小明", "350102198506120018", "13800000000", "6230580000123456789",
                               "6210350102000123"})
        EXPECT_EQ(masked.log_text.find(secret), std::string::npos) << secret;
    // The enciphered binding fields are masked too.
    const json *card_cipher = value(first_call(masked, "HNQ_GetEnvInf"), 2);
    ASSERT_NE(card_cipher, nullptr);
    EXPECT_TRUE((*card_cipher)["after"]["masked"].get<bool>());
}

TEST(SpyReplay, RecordingReplayedOnAnEmptyDeskGivesTheSameTranscript) {
    Recording original = record("original", {"RCW_SPY_ROLES=" + roles, "RCW_SPY_FULL=1"});
    ASSERT_EQ(original.run.status, 0) << original.run.err;

    host::Outcome converted = rcwcli({"spy-scenario", original.log_path});
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(converted.err, "");
    json scenario = json::parse(converted.out);
    std::set<std::string> keys;
    for (auto it = scenario.begin(); it != scenario.end(); ++it) keys.insert(it.key());
    EXPECT_EQ(keys, (std::set<std::string>{"comment", "replay"}));  // nothing on the desk
    std::ofstream("replayed-desk.json") << converted.out;

    // Through the spies again, so the transcript's first line matches too.
    Recording replayed = record("replayed", {"RCW_SPY_ROLES=" + roles, "RCW_SPY_FULL=1"},
                                {"--scenario", "replayed-desk.json"});
    ASSERT_EQ(replayed.run.status, 0) << replayed.run.err;
    EXPECT_EQ(replayed.run.out, original.run.out);
    ASSERT_EQ(replayed.calls.size(), original.calls.size());
    for (std::size_t i = 0; i < original.calls.size(); ++i) {
        EXPECT_EQ(replayed.calls[i]["entry"], original.calls[i]["entry"]);
        EXPECT_EQ(replayed.calls[i]["result"], original.calls[i]["result"]);
    }
    // And straight on the simulated backends.
    host::Outcome direct = rcwcli({"--scenario", "replayed-desk.json", "demo"});
    EXPECT_EQ(direct.status, 0) << direct.err;
    EXPECT_EQ(body(direct.out), body(original.run.out));
}

TEST(SpyReplay, TranscriptShowsEveryCallAndMaskedRecordingsSayWhatIsLeftOut) {
    Recording masked = record("transcript", {"RCW_SPY_ROLES=" + roles});
    host::Outcome shown = rcwcli({"spy-log", masked.log_path});
    ASSERT_EQ(shown.status, 0) << shown.err;
    std::istringstream lines(shown.out);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    ASSERT_EQ(all.size(), demo_calls.size()) << shown.out;
    EXPECT_NE(all[0].find("hnqiccard IC_InitICCard(\"350102\", \"3C9A17E05B42D8F6\") = 1"), std::string::npos) << all[0];
    EXPECT_NE(all[3].find("\"林**\""), std::string::npos) << all[3];

    host::Outcome converted = rcwcli({"spy-scenario", masked.log_path});
    EXPECT_EQ(converted.status, 0);
    EXPECT_NE(converted.err.find("masked values are not replayed"), std::string::npos) << converted.err;

    std::ofstream("not-a-log.jsonl") << "{\"seq\": 1}\nnot json\n";
    host::Outcome wrong = rcwcli({"spy-log", "not-a-log.jsonl"});
    EXPECT_EQ(wrong.status, 1);
    EXPECT_EQ(wrong.err, "rcwcli: not-a-log.jsonl line 1: not a call of the desk recorder\n");
}

// Each problem gives one line of the spy's own on standard error, and nothing crashes.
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
        {"roles unreadable", {"RCW_SPY_ROLES=/nonexistent/roles.json"},
         "rcwspy: roles file /nonexistent/roles.json: cannot be read; only the built-in roles apply", nullptr},
        {"no backend named", {"RCW_SPY_SERVICE="}, "rcwspy: kvinterface: no real backend named; set RCW_SPY_SERVICE",
         "RCW接口加载失败"},
    };
    host::Outcome plain = rcwcli({"demo"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Words environment = {"RCW_SPY_READER=" + sim_reader, "RCW_SPY_SERVICE=" + sim_service,
                             "RCW_SPY_LOG=spy-failure.jsonl"};
        environment.insert(environment.end(), c.environment.begin(), c.environment.end());
        host::Outcome o = rcwcli({"--sim", spies, "demo"}, environment);
        ASSERT_GE(o.status, 0) << "crashed: " << o.err;
        std::istringstream lines(o.err);
        int spy_lines = 0;
        bool library_named = false;
        for (std::string line; std::getline(lines, line);) {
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

// The simulator's roles file describes the simulated backends: one role per
// word of every entry point, sizes in words that are plain words.
template <class F> struct Arity;
template <class... A> struct Arity<int(RCW_BACKEND_CALL *)(A...)> {
    static constexpr std::size_t value = sizeof...(A);
};

TEST(SpyRoles, SimulatorRolesMatchTheSimulatedBackends) {
    json doc = json::parse(read_file(roles));
    std::vector<std::pair<std::string, std::size_t>> entries;
#define RCW_READER_ARITY_(name, need, params) entries.push_back({#name, Arity<decltype(rcw::ReaderDriverApi::name)>::value});
#define RCW_SERVICE_ARITY_(name, need, params) entries.push_back({#name, Arity<decltype(rcw::CardServiceApi::name)>::value});
    RCW_READER_DRIVER_ENTRY_POINTS(RCW_READER_ARITY_)
    RCW_CARD_SERVICE_ENTRY_POINTS(RCW_SERVICE_ARITY_)
    void *reader = rcw::os::load_library(sim_reader.c_str());
    void *service = rcw::os::load_library(sim_service.c_str());
    ASSERT_TRUE(reader && service);
    std::size_t described = 0;
    for (auto it = doc.begin(); it != doc.end(); ++it) described += it.key()[0] != '_';
    EXPECT_EQ(described, entries.size());
    for (const auto &[name, arity] : entries) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(rcw::os::find_symbol(reader, name.c_str()) || rcw::os::find_symbol(service, name.c_str()));
        ASSERT_TRUE(doc.contains(name));
        const json &words = doc[name];
        ASSERT_EQ(words.size(), arity);
        for (const json &role : words) {
            if (!role.is_object() || !role.contains("size_word")) continue;
            std::size_t size_word = role["size_word"].get<std::size_t>();
            ASSERT_GE(size_word, 1u);
            ASSERT_LE(size_word, arity);
            EXPECT_EQ(words[size_word - 1], "word");
        }
    }
    rcw::os::release_library(service);
    rcw::os::release_library(reader);
}

}  // namespace
