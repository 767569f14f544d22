// The contract as rcwd, rcwcli and the spies see it: the built-in copy
// describes every export and entry point, and a site's copy that is broken
// is refused with a message that names the file and the fault.
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backends/entry_points.h"
#include "desk_contract.h"

using rcwcontract::ContractError;
using rcwcontract::Kind;
using rcwcontract::Size;
using nlohmann::json;

namespace {

#define RCW_EXPORT_NAME_(conv, name, params) #name,
const std::vector<std::string> header_exports = {RCWCLIENT_EXPORTS(RCW_EXPORT_NAME_)};
#undef RCW_EXPORT_NAME_
#define RCW_ENTRY_NAME_(name, need, params) #name,
const std::vector<std::string> reader_entries = {RCW_READER_DRIVER_ENTRY_POINTS(RCW_ENTRY_NAME_)};
const std::vector<std::string> service_entries = {RCW_CARD_SERVICE_ENTRY_POINTS(RCW_ENTRY_NAME_)};
#undef RCW_ENTRY_NAME_

std::vector<std::string> names(const std::vector<rcwcontract::Function> &functions) {
    std::vector<std::string> out;
    for (const auto &f : functions) out.push_back(f.name);
    return out;
}

TEST(BuiltinContract, DescribesEveryExportAndEntryPointInTheListsOrder) {
    const auto &c = rcwcontract::builtin();
    EXPECT_EQ(names(c.exports), header_exports);
    EXPECT_EQ(names(c.reader_driver), reader_entries);
    EXPECT_EQ(names(c.card_service), service_entries);
    for (const auto *list : {&c.exports, &c.reader_driver, &c.card_service})
        for (const auto &f : *list) {
            SCOPED_TRACE(f.name);
            EXPECT_FALSE(f.effects.empty());
            EXPECT_FALSE(f.returns.back().code.has_value()) << "the last return entry covers every other code";
            for (const auto &p : f.params) {
                SCOPED_TRACE(p.name);
                EXPECT_EQ(p.name.rfind("dw", 0), std::string::npos) << "named in the system's terms";
                // Anything the backend or the library writes has a bound.
                if (p.is_buffer() && p.direction != rcwcontract::Direction::in)
                    EXPECT_NE(p.size.rule, Size::Rule::none);
            }
        }
}

TEST(BuiltinContract, EqualsTheReadableFile) {
    const auto site = rcwcontract::load(RCW_CONTRACT_SOURCE);
    EXPECT_EQ(site.document, rcwcontract::builtin().document);
}

// The places where callers' words did harm: each is now bounded by the
// contract.
TEST(BuiltinContract, BoundsTheBuffersCallersGetWrong) {
    const auto &c = rcwcontract::builtin();
    const auto *read4442 = c.find_export("rcw_readopencard4442_local");
    ASSERT_NE(read4442, nullptr);
    const auto &data = read4442->params[2];
    EXPECT_EQ(data.kind, Kind::bytes);
    ASSERT_EQ(data.size.rule, Size::Rule::param);
    EXPECT_EQ(read4442->params[data.size.param].name, "length");
    EXPECT_EQ(read4442->params[data.size.param].of, 2);
    EXPECT_EQ(data.personal, "chip_memory");

    // A message buffer holds what the library may write: a driver text of
    // 500 bytes with its NUL, 68 bytes for the keyboard's longest text.
    for (const char *name : {"rcw_getpsamid", "rcw_opendevice", "rcw_readopencard4428_local", "RCW_ICPurchase"}) {
        const auto *f = c.find_export(name);
        ASSERT_NE(f, nullptr) << name;
        ASSERT_GE(f->message_index(), 0) << name;
        EXPECT_GE(f->params[f->message_index()].size.bytes, 500u) << name;
    }
    const auto *key = c.find_export("rcw_KeyBoard_InputKey");
    EXPECT_EQ(key->params[key->message_index()].size.bytes, 68u);
    EXPECT_EQ(c.find_export("rcw_GetPSAMVersion")->message_index(), -1);
}

TEST(BuiltinContract, ReturnCodesAndEffects) {
    const auto &c = rcwcontract::builtin();
    const auto *purchase = c.find_export("RCW_ICPurchase");
    EXPECT_TRUE(purchase->has_effect("payment"));
    EXPECT_TRUE(purchase->ok(0));
    EXPECT_FALSE(purchase->ok(-1));
    EXPECT_FALSE(purchase->ok(6));
    EXPECT_FALSE(purchase->ok(12345));
    const auto *open = c.find_export("rcw_opendevice");
    EXPECT_TRUE(open->has_effect("connection"));
    EXPECT_FALSE(open->has_effect("payment"));
    // The peripheral family returns the driver's code: -3 of a key entry is
    // a time-out, not success.
    EXPECT_FALSE(c.find_export("rcw_KeyBoard_InputKey")->ok(-3));
    // Stripe reads fold the backend's yes-or-no: any nonzero is success.
    EXPECT_TRUE(c.find_entry_point("SSSE_MagcardRead")->ok(-7));
    EXPECT_FALSE(c.find_entry_point("SSSE_MagcardRead")->ok(0));
    EXPECT_EQ(c.find_entry_point("rcw_opendevice"), nullptr);
    EXPECT_EQ(open->index_of("region"), 3);
    EXPECT_EQ(open->index_of("nothing"), -1);
}

json &param_ref(json &doc, const char *list, const char *function, const char *param) {
    for (auto &f : doc[list])
        if (f["name"] == function)
            for (auto &p : f["params"])
                if (p["name"] == param) return p;
    throw std::runtime_error(std::string("no ") + function + " " + param);
}

json &function_ref(json &doc, const char *list, const char *function) {
    for (auto &f : doc[list])
        if (f["name"] == function) return f;
    throw std::runtime_error(std::string("no ") + function);
}

struct BadSite {
    const char *what;
    std::function<void(json &)> change;
    const char *fault;  // part of the message
};

const BadSite bad_sites[] = {
    {"unknown kind", [](json &d) { param_ref(d, "exports", "rcw_getpsamid", "psamId")["kind"] = "pointer"; },
     "/exports/2/params/0/kind: \"pointer\" is not one of"},
    {"missing member", [](json &d) { d.erase("card_service"); }, "\"card_service\" is missing"},
    {"unknown member", [](json &d) { param_ref(d, "exports", "rcw_getpsamid", "psamId")["sise"] = 3; },
     "unknown member \"sise\""},
    {"export dropped", [](json &d) { d["exports"].erase(3); }, "43 entries, at least 44 wanted"},
    {"size names nothing",
     [](json &d) { param_ref(d, "exports", "rcw_getpsamid", "psamId")["size"] = {{"param", "psamIdLength"}}; },
     "size.param \"psamIdLength\" is no parameter of rcw_getpsamid"},
    {"size names a text",
     [](json &d) { param_ref(d, "exports", "rcw_readopencardno_local", "cardNumber")["size"] = {{"param", "region"}}; },
     "size.param \"region\" is not of kind size"},
    {"size parameter sizes another buffer",
     [](json &d) { param_ref(d, "exports", "rcw_readopencardno_local", "cardNumberSize")["of"] = "cardRegion"; },
     "of \"cardRegion\" names a buffer whose size.param is not \"cardNumberSize\""},
    {"kind against C type",
     [](json &d) { param_ref(d, "exports", "rcw_opendevice", "port")["kind"] = "int_pointer"; },
     "kind int_pointer does not fit the C type int"},
    {"output buffer without size",
     [](json &d) { param_ref(d, "exports", "rcw_MagicBankCard_ReadNo", "bankCardNumber").erase("size"); },
     "a buffer that is written, or bytes, needs a size"},
    {"personal class unknown",
     [](json &d) { param_ref(d, "exports", "rcw_MagicBankCard_ReadNo", "bankCardNumber")["personal"] = "bank"; },
     "personal class \"bank\" is not one of"},
    {"effect unknown", [](json &d) { function_ref(d, "exports", "RCW_ICPurchase")["effects"] = {"charge"}; },
     "effect \"charge\" is not one of"},
    {"name twice",
     [](json &d) { param_ref(d, "exports", "rcw_opendevice", "baudIndex")["name"] = "port"; },
     "(port): the name is given twice"},
    {"otherwise not last",
     [](json &d) {
         auto &r = function_ref(d, "exports", "rcw_opendevice")["returns"];
         std::swap(r[1], r[2]);
     },
     "the \"otherwise\" return entry comes last"},
    {"another library's declaration",
     [](json &d) { param_ref(d, "exports", "rcw_opendevice", "port")["c"] = "int iPortNumber"; },
     "this library declares it \"int iPort\""},
    {"another function at a place",
     [](json &d) { std::swap(d["exports"][0], d["exports"][1]); },
     "/exports/0 (rcw_closedevice): this library has rcw_opendevice there"},
    {"a smaller message buffer than the library writes",
     [](json &d) { param_ref(d, "exports", "rcw_opendevice", "message")["size"] = {{"at_least", 49}}; },
     "(message): the library itself handles this parameter"},
    {"an export's word said otherwise than its entry point",
     [](json &d) { param_ref(d, "exports", "RCW_ICPurchase", "pin").erase("personal"); },
     "(pin): says otherwise than argument 4 (pin) of SSSE_ICPurchase, which receives it: personal class"},
    {"an export's buffer sized otherwise than its entry point's",
     [](json &d) { param_ref(d, "exports", "rcw_readmagicopencard_local", "track3")["size"] = {{"fixed", 256}}; },
     "(track3): says otherwise than argument 4 (track3) of SSSE_MagcardRead, which receives it: size"},
    {"an export reaching nothing",
     [](json &d) { function_ref(d, "exports", "rcw_GetCityopen")["reaches"]["entry_point"] = "HNQ_GetTown"; },
     "reaches \"HNQ_GetTown\", which is no entry point"},
    {"range backwards", [](json &d) { param_ref(d, "exports", "rcw_opendevice", "port")["range"] = {10, 0}; },
     "range runs backwards"},
};

TEST(SiteContract, BrokenFilesAreRefusedNamingFileAndFault) {
    for (const BadSite &bad : bad_sites) {
        SCOPED_TRACE(bad.what);
        json doc = rcwcontract::builtin().document;
        bad.change(doc);
        try {
            rcwcontract::parse(doc.dump(), "site.json");
            ADD_FAILURE() << "accepted";
        } catch (const ContractError &e) {
            EXPECT_EQ(e.what.rfind("site.json: ", 0), 0u) << e.what;
            EXPECT_NE(e.what.find(bad.fault), std::string::npos) << e.what;
        }
    }
}

TEST(SiteContract, ASiteMayChangeWhatParametersMean) {
    json doc = rcwcontract::builtin().document;
    param_ref(doc, "exports", "rcw_readopencard4442_local", "data")["personal"] = "secret";
    param_ref(doc, "reader_driver", "IC_Read_4442", "data")["personal"] = "secret";
    param_ref(doc, "exports", "rcw_readopencardno_local", "message")["size"] = {{"at_least", 2048}};
    const auto site = rcwcontract::parse(doc.dump(), "site.json");
    EXPECT_EQ(site.find_export("rcw_readopencard4442_local")->params[2].personal, "secret");
    EXPECT_EQ(site.origin, "site.json");
}

TEST(SiteContract, FilesThatCannotBeReadAreNamed) {
    try {
        rcwcontract::load("no/such/contract.json");
        ADD_FAILURE() << "accepted";
    } catch (const ContractError &e) {
        EXPECT_EQ(e.what, "no/such/contract.json: cannot be read");
    }
    const std::string path = "contract_test_syntax.json";
    std::ofstream(path) << "{\n  \"contract\": 1,\n  \"encoding\" \"GB18030\"\n}\n";
    try {
        rcwcontract::load(path);
        ADD_FAILURE() << "accepted";
    } catch (const ContractError &e) {
        EXPECT_EQ(e.what.rfind(path + ": line 3, column ", 0), 0u) << e.what;
        EXPECT_NE(e.what.find("not JSON"), std::string::npos) << e.what;
    }
    std::remove(path.c_str());
}

}  // namespace
