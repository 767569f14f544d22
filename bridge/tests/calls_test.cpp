// Calls checked against the desk contract, through rcwd as pages send them:
// refusals that reach nothing, named calls, sequences that stop at the first
// failure.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "client.h"

using nlohmann::json;

namespace {

std::string scenario(const std::string &name, const json &changes) {
    std::ifstream demo(RCW_DEMO_SCENARIO);
    json doc = json::parse(demo);
    doc.merge_patch(changes);
    std::string path = "calls-" + name + ".json";
    std::ofstream(path) << doc.dump();
    return path;
}

json positional(const std::string &name, const std::vector<std::string> &args) {
    return {{"export", name}, {"args", args}};
}
json named(const std::string &name, const json &params = json::object()) {
    return {{"export", name}, {"params", params}};
}

const json open_reader = positional("rcw_opendevice", {"i:0", "i:1", "i:2", "s:350102", "i:0", "m"});

json health(unsigned short port) { return client::http(port, "GET", "/health").json(); }

// --- refused before anything runs ---------------------------------------------

struct Refused {
    const char *what;
    json call;
    const char *param;
    int position;
    const char *rule;
};

const std::vector<Refused> refused = {
    {"a number as the PSAM buffer's address", positional("rcw_getpsamid", {"i:0x41414141", "i:64", "i:0", "m"}),
     "psamId", 1, "form"},
    {"256 bytes read into 24", positional("rcw_readopencard4442_local", {"i:0", "i:256", "b:24", "i:0", "m"}),
     "length", 2, "size_exceeds_buffer"},
    {"1024 bytes written from a small buffer",
     positional("rcw_writeopencard4428_local", {"i:0", "i:1024", "b:16", "i:0", "m"}), "data", 3, "form"},
    {"1024 bytes written from 2", positional("rcw_writeopencard4428_local", {"i:0", "i:1024", "x:4142", "i:0", "m"}),
     "length", 2, "size_exceeds_buffer"},
    {"65536 bytes of a 256-byte chip, in a buffer that large",
     positional("rcw_readopencard4442_local", {"i:0", "i:65536", "b:65536", "i:0", "m"}), "length", 2, "range"},
    {"no bytes of the chip", positional("rcw_readopencard4442_local", {"i:0", "i:0", "b:16", "i:0", "m"}), "length", 2,
     "range"},
    {"4000 named bytes written to a 256-byte chip",
     named("rcw_writeopencard4442_local", {{"offset", 0}, {"data", std::string(8000, 'A')}}), "length", 2, "range"},
    {"a message buffer of 1 byte", positional("rcw_getpsamid", {"b:64", "i:64", "i:0", "b:1"}), "message", 4,
     "message_size"},
    {"a text for the port", positional("rcw_opendevice", {"i:0", "s:abc", "i:2", "s:350102", "i:0", "m"}), "port", 2,
     "form"},
    {"an amount in hex",
     positional("RCW_ICPurchase", {"i:0x4E2", "s:T0002", "s:20250101120000", "s:123456", "p:0", "b:8", "i:8", "b:9",
                                   "i:9", "i:0", "i:0", "m"}),
     "amount", 1, "decimal"},
    {"a NUL within the terminal",
     positional("RCW_ICPurchase", {"i:1250", std::string("s:T0\0" "02", 6), "s:20250101120000", "s:123456", "p:0",
                                   "b:8", "i:8", "b:9", "i:9", "i:0", "i:0", "m"}),
     "terminal", 2, "nul_in_text"},
    {"a named number for the PSAM buffer", named("rcw_getpsamid", {{"psamId", 1094795585}}), "psamId", 1, "output"},
    {"a named size beyond its buffer", named("rcw_getpsamid", {{"psamIdSize", 1000000}}), "psamId", 1,
     "buffer_size"},
    {"a named amount beyond 32 bits",
     named("RCW_ICPurchase", {{"amount", 4294968546LL}, {"terminal", "T0002"}, {"time", ""}, {"pin", "123456"}}),
     "amount", 1, "range"},
};

// Every entry point these calls would reach ends the worker at once: a call
// that got through would show as a new worker.
const json armed = {{"inject",
                     {{"stGetPSAMID", {{"crash", true}}},
                      {"IC_Read_4442", {{"crash", true}}},
                      {"IC_Write_4428", {{"crash", true}}},
                      {"IC_InitICCard", {{"crash", true}}},
                      {"SSSE_ICPurchase", {{"crash", true}}}}}};

void expect_refusal(const json &reply, const Refused &r) {
    EXPECT_EQ(reply["error"]["code"], "bad_arguments") << reply.dump();
    EXPECT_EQ(reply["error"]["param"], r.param);
    EXPECT_EQ(reply["error"]["position"], r.position);
    EXPECT_EQ(reply["error"]["rule"], r.rule);
}

TEST(Contract, RefusalsReachNoBackend) {
    client::Rcwd rcwd({"--scenario", scenario("armed", armed)});
    long pid = health(rcwd.port())["worker"]["pid"];
    client::WebSocket ws(rcwd.port());
    for (const Refused &r : refused) {
        SCOPED_TRACE(r.what);
        unsigned status = 0;
        expect_refusal(client::post_call(rcwd.port(), r.call, &status), r);
        EXPECT_EQ(status, 400u);
        expect_refusal(ws.call(r.call), r);
    }
    EXPECT_EQ(health(rcwd.port())["worker"]["pid"], pid);
    EXPECT_EQ(health(rcwd.port())["worker"]["restarts"], 0);
    // The control: a call that is let through does reach the armed backend.
    unsigned status = 0;
    client::post_call(rcwd.port(), positional("rcw_getpsamid", {"b:64", "i:64", "i:0", "m"}), &status);
    EXPECT_EQ(status, 502u);
    EXPECT_NE(health(rcwd.port())["worker"]["pid"], pid);
}

// --- named calls --------------------------------------------------------------------

// The desk's sequence by name; outputs need nothing.
std::vector<json> named_desk() {
    return {named("rcw_opendevice", {{"port", 1}, {"baudIndex", 2}, {"region", "350102"}}),
            named("rcw_readopencardno_local", {{"region", "350102"}, {"branch", "0001"}}),
            named("rcw_readopencardinfo_local", {{"region", "350102"}, {"branch", "0001"}}),
            named("rcw_MagicBankCard_ReadNo", {{"timeOut", 20}}),
            named("rcw_GetBindInfo", {{"envArg", 0}}),
            named("rcw_getpsamid"),
            named("RCW_ICGetInfo"),
            named("RCW_ICPurchase",
                  {{"amount", 1250}, {"terminal", "T0002"}, {"time", "20250101120000"}, {"pin", "123456"}}),
            named("RCW_ICTransLog"),
            named("rcw_closedevice")};
}

std::vector<json> positional_desk() {
    std::vector<std::string> holder = {"s:350102", "s:0001"};
    for (int i = 0; i < 7; ++i) holder.insert(holder.end(), {"b:64", "i:64"});
    holder.push_back("m");
    return {open_reader,
            positional("rcw_readopencardno_local", {"s:350102", "s:0001", "b:32", "i:32", "b:8", "i:8", "m"}),
            positional("rcw_readopencardinfo_local", holder),
            positional("rcw_MagicBankCard_ReadNo", {"i:20", "b:128", "m"}),
            positional("rcw_GetBindInfo", {"b:49", "b:33", "p:0", "i:0"}),
            positional("rcw_getpsamid", {"b:64", "i:64", "i:0", "m"}),
            positional("RCW_ICGetInfo", {"b:32", "i:32", "p:0", "p:0", "m"}),
            positional("RCW_ICPurchase", {"i:1250", "s:T0002", "s:20250101120000", "s:123456", "p:0", "b:8", "i:8",
                                          "b:9", "i:9", "i:0", "i:0", "m"}),
            positional("RCW_ICTransLog", {"b:512", "i:512", "p:0", "m"}),
            positional("rcw_closedevice", {"b:512", "m"})};
}

TEST(Contract, NamedDeskEqualsPositional) {
    json by_place, by_name;
    {
        client::Rcwd rcwd;
        by_place = client::post_call(rcwd.port(), {{"calls", positional_desk()}})["calls"];
    }
    {
        client::Rcwd rcwd;
        client::WebSocket ws(rcwd.port());
        by_name = ws.call({{"calls", named_desk()}})["calls"];
    }
    ASSERT_EQ(by_place.size(), 10u);
    ASSERT_EQ(by_name.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) {
        SCOPED_TRACE(by_place[i]["export"].get<std::string>());
        EXPECT_EQ(by_name[i]["return"], 0) << by_name[i].dump();
        EXPECT_EQ(by_name[i]["ok"], true);
        EXPECT_EQ(by_place[i]["ok"], true);
        EXPECT_EQ(by_name[i]["meaning"], by_place[i]["meaning"]);
        ASSERT_TRUE(by_name[i]["outputs"].is_object());
        EXPECT_EQ(by_name[i]["outputs"].size(), by_place[i]["outputs"].size());
        for (const json &o : by_place[i]["outputs"]) {
            const json &shown = o.contains("text") ? o["text"] : o.contains("hex") ? o["hex"] : o["value"];
            EXPECT_EQ(by_name[i]["outputs"][o["name"].get<std::string>()], shown) << o.dump();
        }
    }
    // Decoded, keyed by the contract's names.
    EXPECT_EQ(by_name[1]["outputs"]["cardNumber"], "H35010200012345");
    EXPECT_EQ(by_name[2]["outputs"]["name"], "林小明");
    EXPECT_EQ(by_name[6]["outputs"]["balance"], 125000);
    EXPECT_EQ(by_name[7]["outputs"]["balanceAfter"], 123750);
}

TEST(Contract, FourByteCharactersAndTruncation) {
    // U+20000 is four bytes in GB18030 (95 32 82 36): no code page 936 character.
    client::Rcwd rcwd({"--scenario", scenario("rare_name", {{"card", {{"holder", {{"name", "王𠀀"}}}}}})});
    json reply = client::post_call(
        rcwd.port(), {{"calls",
                       {open_reader, named("rcw_readopencardinfo_local", {{"region", "350102"}, {"branch", "0001"}}),
                        named("rcw_readopencardobscurename_local", {{"region", "350102"}, {"branch", "0001"}})}}});
    EXPECT_EQ(reply["calls"][1]["outputs"]["name"], "王𠀀") << reply.dump();
    EXPECT_EQ(reply["calls"][2]["outputs"]["maskedName"], "王*");
    EXPECT_FALSE(reply["calls"][1].contains("truncated"));
}

TEST(Contract, ExportsIsTheContract) {
    client::Rcwd rcwd;
    std::ifstream file(RCW_CONTRACT_FILE);
    EXPECT_EQ(client::http(rcwd.port(), "GET", "/exports").json(), json::parse(file));
}

TEST(Contract, ASiteCopyServes) {
    std::ifstream file(RCW_CONTRACT_FILE);
    json site = json::parse(file);
    // The site's reader asks for a larger message buffer.
    for (json &f : site["exports"])
        if (f["name"] == "rcw_getpsamid") f["params"][3]["size"]["at_least"] = 2048;
    std::ofstream("calls-site-contract.json") << site.dump();
    client::Rcwd rcwd({"--contract", "calls-site-contract.json"});
    EXPECT_EQ(client::http(rcwd.port(), "GET", "/exports").json(), site);
    json small = client::post_call(rcwd.port(), positional("rcw_getpsamid", {"b:64", "i:64", "i:0", "b:1024"}));
    EXPECT_EQ(small["error"]["rule"], "message_size") << small.dump();
    EXPECT_EQ(client::post_call(rcwd.port(), named("rcw_getpsamid"))["return"], -1);  // the reader is not open
}

// --- sequences ----------------------------------------------------------------------

TEST(Contract, ASequenceStopsAtItsFirstFailure) {
    client::Rcwd rcwd;
    const json wrong_password = positional("rcw_checkpasswordopencard4442_local", {"x:000000", "i:0", "m"});
    const json purchase = named("RCW_ICPurchase", {{"amount", 1250}, {"terminal", "T0002"}, {"time", ""}, {"pin", "123456"}});
    const json balance = named("RCW_ICGetInfo");
    json stopped = client::post_call(rcwd.port(), {{"calls", {open_reader, wrong_password, purchase}}});
    ASSERT_EQ(stopped["calls"].size(), 3u) << stopped.dump();
    EXPECT_EQ(stopped["calls"][1]["ok"], false);
    EXPECT_EQ(stopped["calls"][2]["export"], "RCW_ICPurchase");
    EXPECT_EQ(stopped["calls"][2]["error"]["code"], "skipped");
    EXPECT_FALSE(stopped["calls"][2].contains("return"));
    EXPECT_EQ(client::post_call(rcwd.port(), balance)["outputs"]["balance"], 125000);  // nothing was paid

    client::WebSocket ws(rcwd.port());
    json went_on = ws.call({{"continue", true}, {"calls", {wrong_password, purchase, balance}}});
    EXPECT_EQ(went_on["calls"][1]["ok"], true) << went_on.dump();
    EXPECT_EQ(went_on["calls"][2]["outputs"]["balance"], 123750);
}

}  // namespace
