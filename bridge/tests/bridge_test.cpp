// rcwd driven from outside, as pages and local programs use it: it runs as
// its own process on a free port with the simulated backends, and the tests
// talk HTTP and WebSocket to it.
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "client.h"
#include "command.h"

using nlohmann::json;
using client::Fields;

namespace {

// rcwd as the tests start it; when a test is done with it, it must stop on
// SIGTERM with status 0, and neither it nor a worker may have reported a
// sanitizer finding.
class Rcwd : public client::Rcwd {
public:
    using client::Rcwd::Rcwd;
    ~Rcwd() {
        if (stopped_) return;
        EXPECT_EQ(stop(), 0) << log();
        std::string text = log();
        EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << text;
        EXPECT_EQ(text.find("runtime error"), std::string::npos) << text;
    }
    int stop() {
        stopped_ = true;
        return client::Rcwd::stop();
    }

private:
    bool stopped_ = false;
};

const std::string allowed = "https://his.example";

// A scenario file: the demo desk with these changes merged over it.
std::string scenario_file(const std::string &name, const json &changes) {
    std::ifstream demo(RCW_DEMO_SCENARIO);
    json doc = json::parse(demo);
    doc.merge_patch(changes);
    std::string path = "bridge-" + name + ".json";
    std::ofstream(path) << doc.dump();
    return path;
}

json call(const std::string &name, const std::vector<std::string> &args) { return {{"export", name}, {"args", args}}; }

const json open_reader = call("rcw_opendevice", {"i:0", "i:1", "i:2", "s:350102", "i:0", "m"});
const json card_number = call("rcw_readopencardno_local", {"s:350102", "s:0001", "b:32", "i:32", "b:8", "i:8", "m"});
const json close_reader = call("rcw_closedevice", {"b:512", "m"});
const json psam_id = call("rcw_getpsamid", {"b:64", "i:64", "i:0", "m"});

// The desk's sequence: reader, card, holder, stripe, binding, PSAM, account,
// purchase, log, close.
std::vector<json> desk_sequence() {
    std::vector<std::string> holder = {"s:350102", "s:0001"};
    for (int i = 0; i < 7; ++i) holder.insert(holder.end(), {"b:64", "i:64"});
    holder.push_back("m");
    return {open_reader,
            card_number,
            call("rcw_readopencardinfo_local", holder),
            call("rcw_MagicBankCard_ReadNo", {"i:20", "b:128", "m"}),
            call("rcw_GetBindInfo", {"b:49", "b:33", "p:0", "i:0"}),
            psam_id,
            call("RCW_ICGetInfo", {"b:32", "i:32", "p:0", "p:0", "m"}),
            call("RCW_ICPurchase", {"i:1250", "s:T0002", "s:20250101120000", "s:123456", "p:0", "b:8", "i:8", "b:9",
                                    "i:9", "i:0", "i:0", "m"}),
            call("RCW_ICTransLog", {"b:512", "i:512", "p:0", "m"}),
            close_reader};
}

// What `rcwcli --json call` prints for the same calls, in a fresh process.
json rcwcli_calls(const std::vector<json> &calls) {
    std::vector<std::string> words = {RCWCLI, "--json", "call"};
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (i > 0) words.push_back("then");
        words.push_back(calls[i]["export"]);
        for (const json &a : calls[i]["args"]) words.push_back(a);
    }
    host::Outcome o = host::run_command({}, words);
    EXPECT_EQ(o.status, 0) << o.err;
    return json::parse(o.out)["calls"];
}

json without_id(json reply) {
    reply.erase("id");
    return reply;
}

json health(const Rcwd &rcwd) { return client::http(rcwd.port(), "GET", "/health").json(); }

std::vector<int> returns_of(const json &reply) {
    std::vector<int> out;
    for (const json &c : reply["calls"]) out.push_back(c["return"]);
    return out;
}

// --- the desk sequence ----------------------------------------------------------

TEST(Desk, SequenceOverHttpEqualsRcwcli) {
    json expected = rcwcli_calls(desk_sequence());
    ASSERT_EQ(expected.size(), 10u);
    Rcwd rcwd;
    unsigned status = 0;
    json reply = client::post_call(rcwd.port(), {{"id", "desk-1"}, {"calls", desk_sequence()}}, &status);
    EXPECT_EQ(status, 200u);
    EXPECT_EQ(reply["id"], "desk-1");
    EXPECT_EQ(reply["calls"], expected);
    // The log tells exports and return codes, never what came back.
    std::string log = rcwd.log();
    EXPECT_NE(log.find("exports=rcw_opendevice,rcw_readopencardno_local"), std::string::npos) << log;
    for (const char *personal : {"H35010200012345", "林小明", "350102198506120018", "6230580000123456789"})
        EXPECT_EQ(log.find(personal), std::string::npos) << personal;
}

TEST(Desk, SingleCallsOverWebSocketEqualRcwcli) {
    std::vector<json> sequence = desk_sequence();
    json expected = rcwcli_calls(sequence);
    Rcwd rcwd;
    client::WebSocket ws(rcwd.port());
    ASSERT_FALSE(ws.refused());
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        json request = sequence[i];
        request["id"] = i;
        json reply = ws.call(request);
        EXPECT_EQ(reply["id"], i);
        EXPECT_EQ(without_id(reply), expected[i]) << sequence[i]["export"];
    }
}

TEST(Desk, ExportsAndHealth) {
    Rcwd rcwd;
    json h = health(rcwd);
    EXPECT_EQ(h["library"], "bound");
    EXPECT_EQ(h["worker"]["restarts"], 0);
    EXPECT_GT(h["worker"]["pid"].get<long>(), 0);
    EXPECT_TRUE(h["version"].is_string());
}

// --- who may call -------------------------------------------------------------

struct Caller {
    const char *what;
    Fields fields;  // Host is 127.0.0.1:PORT unless given; "PORT" is replaced
    bool served;
};

Fields with_port(Fields fields, unsigned short port) {
    for (auto &f : fields) {
        std::size_t at = f.second.find("PORT");
        if (at != std::string::npos) f.second.replace(at, 4, std::to_string(port));
    }
    return fields;
}

const std::vector<Caller> callers = {
    {"a local program (no Origin)", {}, true},
    {"an allowlisted page", {{"Origin", allowed}}, true},
    {"an allowlisted page, origin in capitals", {{"Origin", "https://HIS.example"}}, true},
    {"another page", {{"Origin", "https://evil.example"}}, false},
    {"an allowlisted origin on another port", {{"Origin", allowed + ":8443"}}, false},
    {"a sandboxed page or a file (null)", {{"Origin", "null"}}, false},
    {"two Origin fields", {{"Origin", allowed}, {"Origin", "https://evil.example"}}, false},
    {"Host localhost", {{"Host", "localhost:PORT"}}, true},
    {"Host [::1]", {{"Host", "[::1]:PORT"}}, true},
    {"a rebound DNS name", {{"Host", "evil.example:PORT"}, {"Origin", allowed}}, false},
    {"a rebound DNS name, local program", {{"Host", "evil.example:PORT"}}, false},
    {"Host without the port", {{"Host", "127.0.0.1"}}, false},
    {"Host with another port", {{"Host", "127.0.0.1:1"}}, false},
    {"Host as a subdomain of localhost", {{"Host", "localhost.evil.example:PORT"}}, false},
    {"another site's page that sent no Origin", {{"Sec-Fetch-Site", "cross-site"}}, false},
    {"a sibling site's page that sent no Origin", {{"Sec-Fetch-Site", "same-site"}}, false},
    {"an address typed into the browser", {{"Sec-Fetch-Site", "none"}}, true},
    {"an allowlisted page with its Origin", {{"Origin", allowed}, {"Sec-Fetch-Site", "cross-site"}}, true},
};

TEST(Callers, HttpAndWebSocket) {
    Rcwd rcwd({"--allow-origin", allowed});
    for (const Caller &c : callers) {
        SCOPED_TRACE(c.what);
        Fields fields = with_port(c.fields, rcwd.port());
        client::HttpReply h = client::http(rcwd.port(), "GET", "/health", "", fields);
        EXPECT_EQ(h.status, c.served ? 200u : 403u);
        if (c.served) {
            EXPECT_EQ(h.json()["library"], "bound");
        } else {
            EXPECT_EQ(h.json()["error"]["code"], "forbidden");
            // Any page may read the refusal, and only the refusal.
            EXPECT_EQ(h.field("access-control-allow-origin"), "*");
        }
        client::WebSocket ws(rcwd.port(), fields);
        EXPECT_EQ(ws.refused(), !c.served);
        if (c.served)
            EXPECT_EQ(ws.call(psam_id)["export"], "rcw_getpsamid");
        else
            EXPECT_EQ(ws.refusal(), 403u);
    }
    // An allowlisted page reads the answer; the page's own origin comes back.
    client::HttpReply h = client::http(rcwd.port(), "GET", "/health", "", {{"Origin", allowed}});
    EXPECT_EQ(h.field("access-control-allow-origin"), allowed);
    EXPECT_EQ(h.field("vary"), "Origin");
}

TEST(Callers, RefusedCallsRunNothing) {
    Rcwd rcwd({"--allow-origin", allowed});
    client::HttpReply refused = client::http(rcwd.port(), "POST", "/call", open_reader.dump(),
                                             {{"Origin", "https://evil.example"}});
    EXPECT_EQ(refused.status, 403u);
    // A refused origin that looks like a log line stays one field of its own.
    client::http(rcwd.port(), "POST", "/call", "{}", {{"Origin", "- POST /call 200 exports=RCW_ICPurchase returns=0"}});
    EXPECT_EQ(rcwd.log().find("exports=RCW_ICPurchase returns=0"), std::string::npos) << rcwd.log();
    // Had it run, the reader would be open now.
    json read = client::post_call(rcwd.port(), card_number);
    EXPECT_NE(read["return"], 0);
    EXPECT_EQ(client::post_call(rcwd.port(), {{"calls", {open_reader, card_number}}})["calls"][1]["return"], 0);
}

TEST(Callers, OriginsAreReadNormalised) {
    // Browsers send an origin without its scheme's own port.
    Rcwd rcwd({"--allow-origin", "HTTPS://His.Example:443", "--allow-origin", "http://desk.example:80",
               "--allow-origin", "http://localhost:8080", "--allow-origin", "https://pay.example:8443"});
    for (const char *origin : {"https://his.example", "http://desk.example", "https://pay.example:8443"})
        EXPECT_EQ(client::http(rcwd.port(), "GET", "/health", "", {{"Origin", origin}}).status, 200u) << origin;
    // A page anyone on the path can make, or any program of this machine, is
    // worth a word at start; an https origin elsewhere is not.
    std::string log = rcwd.log();
    EXPECT_NE(log.find("warning: allowed origin http://desk.example is plain http"), std::string::npos) << log;
    EXPECT_NE(log.find("warning: allowed origin http://localhost:8080 is on this machine"), std::string::npos) << log;
    EXPECT_EQ(log.find("warning: allowed origin https://"), std::string::npos) << log;
}

// A registration desk's pages read cards and never pay; the cashier's may pay.
TEST(Callers, EachOriginItsExports) {
    const std::string registration = "https://registration.his.example", ward = "https://ward.his.example";
    json purchase = call("RCW_ICPurchase", {"i:1250", "s:T0002", "s:20250101120000", "s:123456", "p:0", "b:8", "i:8",
                                            "b:9", "i:9", "i:0", "i:0", "m"});
    std::ofstream("bridge-rights.json") << json{
        {"allow_origins",
         {allowed,
          {{"origin", registration},
           {"exports", {"rcw_opendevice", "rcw_readopencardno_local", "rcw_closedevice"}},
           {"payment", false}},
          {{"origin", ward}, {"payment", false}}}}}.dump();
    // The installer's plain list names them too: it widens nothing.
    Rcwd rcwd({"--config", "bridge-rights.json", "--allow-origin", registration + "," + ward});
    struct Row {
        std::string origin;  // "" for a local program
        json request;
        bool runs;
    };
    const std::vector<Row> rows = {
        {registration, open_reader, true},
        {registration, card_number, true},
        {registration, psam_id, false},
        {registration, {{"calls", {card_number, psam_id}}}, false},
        {ward, psam_id, true},
        {ward, purchase, false},
        {ward, {{"calls", {open_reader, purchase}}}, false},
        {allowed, psam_id, true},
        {"", psam_id, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.origin + " " + row.request.dump());
        Fields fields;
        if (!row.origin.empty()) fields.push_back({"Origin", row.origin});
        client::HttpReply h = client::http(rcwd.port(), "POST", "/call", row.request.dump(), fields);
        EXPECT_EQ(h.status, row.runs ? 200u : 403u);
        if (!row.runs) {
            EXPECT_EQ(h.json()["error"]["code"], "forbidden");
            EXPECT_EQ(h.field("access-control-allow-origin"), row.origin);  // the page learns why
        }
        client::WebSocket ws(rcwd.port(), fields);
        json reply = ws.call(row.request);
        EXPECT_EQ(reply.contains("error"), !row.runs) << reply;
    }
    EXPECT_EQ(client::post_call(rcwd.port(), close_reader)["return"], 0);
    // A refused sequence runs none of its calls: the reader stays closed.
    client::http(rcwd.port(), "POST", "/call", json{{"calls", {open_reader, psam_id}}}.dump(), {{"Origin", registration}});
    EXPECT_NE(client::post_call(rcwd.port(), card_number)["return"], 0);
}

// Runs `what` in a process of another user (uid and gid 65534); its result.
int as_another_user(const std::function<int()> &what) {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipe_ends[0]);
        int result = 100;
        if (::setgroups(0, nullptr) == 0 && ::setresgid(65534, 65534, 65534) == 0 &&
            ::setresuid(65534, 65534, 65534) == 0) {
            try {
                result = what();
            } catch (...) {
                result = 101;
            }
        }
        (void)!::write(pipe_ends[1], &result, sizeof result);
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    int result = -1;
    (void)!::read(pipe_ends[0], &result, sizeof result);
    ::close(pipe_ends[0]);
    ::waitpid(pid, nullptr, 0);
    return result;
}

TEST(Callers, OnlyItsOwnUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as a second user needs root";
    Rcwd rcwd({"--allow-origin", allowed});
    unsigned short port = rcwd.port();
    struct Row {
        const char *what;
        std::function<int()> run;  // the HTTP status, or the refusal of a WebSocket handshake
    };
    const std::vector<Row> rows = {
        {"GET /health", [port] { return int(client::http(port, "GET", "/health").status); }},
        {"POST /call", [port] { return int(client::http(port, "POST", "/call", open_reader.dump()).status); }},
        {"POST /call from an allowlisted page",
         [port] { return int(client::http(port, "POST", "/call", open_reader.dump(), {{"Origin", allowed}}).status); }},
        {"POST /call over ::1",
         [port] {
             Fields v6 = {{"Host", "[::1]:" + std::to_string(port)}};
             return int(client::http(port, "POST", "/call", open_reader.dump(), v6, "::1").status);
         }},
        {"a WebSocket", [port] { return int(client::WebSocket(port).refusal()); }},
    };
    for (const Row &row : rows) EXPECT_EQ(as_another_user(row.run), 403) << row.what;
    // Nothing of theirs ran: the reader is still closed.
    EXPECT_NE(client::post_call(port, card_number)["return"], 0);
    EXPECT_NE(rcwd.log().find("error=forbidden"), std::string::npos);
}

TEST(Callers, Preflight) {
    Rcwd rcwd({"--allow-origin", allowed});
    Fields asks = {{"Access-Control-Request-Method", "POST"},
                   {"Access-Control-Request-Headers", "content-type"},
                   {"Access-Control-Request-Private-Network", "true"}};
    Fields from_page = asks;
    from_page.push_back({"Origin", allowed});
    client::HttpReply ok = client::http(rcwd.port(), "OPTIONS", "/call", "", from_page);
    EXPECT_EQ(ok.status, 204u);
    EXPECT_EQ(ok.field("access-control-allow-origin"), allowed);
    EXPECT_NE(ok.field("access-control-allow-methods").find("POST"), std::string::npos);
    EXPECT_NE(ok.field("access-control-allow-headers").find("Content-Type"), std::string::npos);
    EXPECT_EQ(ok.field("access-control-allow-private-network"), "true");

    from_page.pop_back();
    from_page.push_back({"Origin", "https://evil.example"});
    client::HttpReply refused = client::http(rcwd.port(), "OPTIONS", "/call", "", from_page);
    EXPECT_EQ(refused.status, 403u);
    EXPECT_EQ(refused.field("access-control-allow-origin"), "");
    EXPECT_EQ(refused.field("access-control-allow-private-network"), "");
}

TEST(Callers, OnlyTheLoopbackListens) {
    Rcwd rcwd;
    std::string outside = client::outside_address();
    if (outside.empty()) GTEST_SKIP() << "this machine has no address but the loopback";
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket socket(io);
    boost::system::error_code ec;
    socket.connect({boost::asio::ip::make_address(outside), rcwd.port()}, ec);
    EXPECT_TRUE(ec) << "rcwd answered on " << outside;
}

// --- bad input ------------------------------------------------------------------

struct BadRequest {
    const char *what;
    std::string body;
    unsigned status;
    const char *code;
};

std::string repeated(const std::string &item, int n, const std::string &separator = ",") {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? separator : "") + item;
    return out;
}

const std::vector<BadRequest> bad_requests = {
    {"not JSON", "{\"export\": ", 400, "bad_request"},
    {"empty", "", 400, "bad_request"},
    {"a list", "[]", 400, "bad_request"},
    {"neither export nor calls", R"({"id": 1})", 400, "bad_request"},
    {"both export and calls", R"({"export": "rcw_closedevice", "calls": []})", 400, "bad_request"},
    {"an unknown key", R"({"export": "rcw_closedevice", "args": ["b:8", "m"], "then": 1})", 400, "bad_request"},
    {"a number as export", R"({"export": 5})", 400, "bad_request"},
    {"args not a list", R"({"export": "rcw_closedevice", "args": "b:8 m"})", 400, "bad_request"},
    {"an argument not a text", R"({"export": "rcw_closedevice", "args": [8, "m"]})", 400, "bad_request"},
    {"no calls", R"({"calls": []})", 400, "bad_request"},
    {"a call not an object", R"({"calls": ["rcw_closedevice"]})", 400, "bad_request"},
    {"nested deeply", R"({"id": )" + repeated("[", 100, "") + repeated("]", 100, "") + "}", 400, "bad_request"},
    {"an unknown export", R"({"export": "rcw_format_disk", "args": []})", 404, "unknown_export"},
    {"too few arguments", R"({"export": "rcw_closedevice", "args": ["m"]})", 400, "bad_arguments"},
    {"too many arguments", R"({"export": "rcw_closedevice", "args": ["b:8", "m", "m"]})", 400, "bad_arguments"},
    {"an unknown argument kind", R"({"export": "rcw_closedevice", "args": ["q:8", "m"]})", 400, "bad_arguments"},
    {"an integer for a buffer", R"({"export": "rcw_closedevice", "args": ["i:8", "m"]})", 400, "bad_arguments"},
    {"a text for an integer", R"({"export": "rcw_MagicBankCard_ReadNo", "args": ["s:20", "b:128", "m"]})", 400,
     "bad_arguments"},
    {"a buffer beyond 65536", R"({"export": "rcw_closedevice", "args": ["b:65537", "m"]})", 400, "bad_arguments"},
    {"bad arguments in the third call",
     R"({"calls": [)" + open_reader.dump() + "," + card_number.dump() +
         R"(, {"export": "rcw_closedevice", "args": ["x:1", "m"]}]})",
     400, "bad_arguments"},
    {"33 calls", R"({"calls": [)" + repeated(close_reader.dump(), 33) + "]}", 413, "too_large"},
    {"65 arguments", R"({"export": "rcw_closedevice", "args": [)" + repeated("\"m\"", 65) + "]}", 413, "too_large"},
    {"buffers beyond 1 MiB", R"({"calls": [)" + repeated(R"({"export": "rcw_closedevice", "args": ["b:65536", "m"]})", 17) + "]}",
     413, "too_large"},
    {"a body beyond 64 KiB", R"({"export": "rcw_closedevice", "args": ["s:)" + std::string(70000, 'a') + R"(", "m"]})",
     413, "too_large"},
};

TEST(BadInput, EachGetsItsErrorOverHttp) {
    Rcwd rcwd;
    for (const BadRequest &b : bad_requests) {
        SCOPED_TRACE(b.what);
        client::HttpReply reply = client::http(rcwd.port(), "POST", "/call", b.body);
        EXPECT_EQ(reply.status, b.status);
        json doc = reply.json();
        EXPECT_EQ(doc["error"]["code"], b.code) << reply.body;
        EXPECT_TRUE(doc["error"]["message"].is_string());
    }
    // The request's id comes back with its error; the service still answers.
    json unknown = client::post_call(rcwd.port(), {{"id", {{"tab", 3}}}, {"export", "rcw_nosuch"}, {"args", json::array()}});
    EXPECT_EQ(unknown["id"], json({{"tab", 3}}));
    EXPECT_EQ(client::post_call(rcwd.port(), {{"calls", {open_reader, card_number}}})["calls"][1]["return"], 0);
    EXPECT_EQ(health(rcwd)["worker"]["restarts"], 0);
}

TEST(BadInput, PathsAndMethods) {
    Rcwd rcwd;
    EXPECT_EQ(client::http(rcwd.port(), "GET", "/call").status, 405u);
    EXPECT_EQ(client::http(rcwd.port(), "POST", "/health", "{}").status, 405u);
    EXPECT_EQ(client::http(rcwd.port(), "GET", "/etc/passwd").status, 404u);
    EXPECT_EQ(client::http(rcwd.port(), "GET", "/ws").status, 404u);  // not an upgrade
}

TEST(BadInput, EachGetsItsErrorOverWebSocket) {
    Rcwd rcwd;
    client::WebSocket ws(rcwd.port());
    for (const BadRequest &b : bad_requests) {
        SCOPED_TRACE(b.what);
        ws.send(b.body);
        EXPECT_EQ(json::parse(ws.receive())["error"]["code"], b.code);
    }
    ws.send(open_reader.dump(), true);
    EXPECT_EQ(json::parse(ws.receive())["error"]["code"], "bad_request");
    EXPECT_EQ(ws.call(open_reader)["return"], 0);
}

TEST(Limits, PlacesKeptForPages) {
    Rcwd rcwd({"--allow-origin", allowed});
    // Local programs take at most 8 of the 16 places; the rest stay for pages.
    std::vector<std::unique_ptr<client::WebSocket>> held;
    for (int i = 0; i < 8; ++i) {
        held.push_back(std::make_unique<client::WebSocket>(rcwd.port()));
        ASSERT_FALSE(held.back()->refused());
    }
    client::HttpReply over = client::http(rcwd.port(), "GET", "/health");
    EXPECT_EQ(over.status, 503u);
    EXPECT_EQ(over.json()["error"]["code"], "busy");
    EXPECT_EQ(client::WebSocket(rcwd.port()).refusal(), 503u);
    for (int i = 0; i < 8; ++i) {
        held.push_back(std::make_unique<client::WebSocket>(rcwd.port(), Fields{{"Origin", allowed}}));
        ASSERT_FALSE(held.back()->refused()) << i;
    }
    // The 17th: refused at once, and a page can read why.
    client::HttpReply page = client::http(rcwd.port(), "GET", "/health", "", {{"Origin", allowed}});
    EXPECT_EQ(page.status, 503u);
    EXPECT_EQ(page.field("access-control-allow-origin"), allowed);
    EXPECT_EQ(page.json()["error"]["code"], "busy");
    EXPECT_EQ(held[0]->call(psam_id)["export"], "rcw_getpsamid");  // the held ones still work
    held.clear();
    // The places come free as the server sees the closes.
    unsigned status = 0;
    for (int i = 0; i < 100 && status != 200; ++i) {
        status = client::http(rcwd.port(), "GET", "/health").status;
        if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(status, 200u);
}

TEST(BadInput, TooManyWaitingOnOneConnection) {
    // Each PSAM version query answers after 300 ms.
    std::string scenario = scenario_file("slow", {{"inject", {{"SSSE_GetPSAMVersion", {{"delay_ms", 300}}}}}});
    Rcwd rcwd({"--scenario", scenario});
    client::WebSocket ws(rcwd.port());
    for (int i = 0; i < 12; ++i) ws.send(json{{"id", i}, {"export", "rcw_GetPSAMVersion"}, {"args", {"b:32", "i:32"}}}.dump());
    int busy = 0, answered = 0;
    for (int i = 0; i < 12; ++i) {
        json reply = json::parse(ws.receive());
        if (reply.contains("error")) {
            EXPECT_EQ(reply["error"]["code"], "busy");
            EXPECT_GE(reply["id"].get<int>(), 8);
            ++busy;
        } else {
            EXPECT_EQ(reply["export"], "rcw_GetPSAMVersion");
            ++answered;
        }
    }
    EXPECT_EQ(busy, 4);
    EXPECT_EQ(answered, 8);
}

// --- faults -------------------------------------------------------------------------

TEST(Faults, CrashAndDeadlineReplaceTheWorker) {
    // The PSAM identifier query crashes its process; the version query hangs.
    std::string scenario = scenario_file(
        "faults", {{"inject", {{"stGetPSAMID", {{"crash", true}}}, {"SSSE_GetPSAMVersion", {{"delay_ms", 30000}}}}}});
    Rcwd rcwd({"--scenario", scenario, "--deadline", "1"});
    long first = health(rcwd)["worker"]["pid"];

    unsigned status = 0;
    json crashed = client::post_call(rcwd.port(), {{"id", 7}, {"calls", {open_reader, psam_id, close_reader}}}, &status);
    EXPECT_EQ(status, 502u);
    EXPECT_EQ(crashed["id"], 7);
    EXPECT_EQ(crashed["error"]["code"], "worker_failed");
    EXPECT_NE(crashed["error"]["message"].get<std::string>().find("reader is closed again"), std::string::npos);
    json h = health(rcwd);
    EXPECT_EQ(h["worker"]["restarts"], 1);
    EXPECT_NE(h["worker"]["pid"], first);
    EXPECT_EQ(h["library"], "bound");
    // A fresh worker: the reader the sequence opened is closed again.
    EXPECT_NE(client::post_call(rcwd.port(), card_number)["return"], 0);
    EXPECT_EQ(returns_of(client::post_call(rcwd.port(), {{"calls", {open_reader, card_number}}})),
              std::vector<int>({0, 0}));

    client::WebSocket ws(rcwd.port());
    json late = ws.call({{"id", "v"}, {"export", "rcw_GetPSAMVersion"}, {"args", {"b:32", "i:32"}}});
    EXPECT_EQ(late["error"]["code"], "deadline");
    EXPECT_EQ(late["id"], "v");
    EXPECT_NE(late["error"]["message"].get<std::string>().find("reader is closed again"), std::string::npos);
    EXPECT_EQ(health(rcwd)["worker"]["restarts"], 2);
    EXPECT_EQ(ws.call(psam_id)["error"]["code"], "worker_failed");  // over the same connection
    EXPECT_EQ(health(rcwd)["worker"]["restarts"], 3);
    EXPECT_EQ(returns_of(ws.call({{"calls", {open_reader, card_number}}})), std::vector<int>({0, 0}));

    client::HttpReply h504 = client::http(rcwd.port(), "POST", "/call",
                                          json{{"export", "rcw_GetPSAMVersion"}, {"args", {"b:32", "i:32"}}}.dump());
    EXPECT_EQ(h504.status, 504u);
}

TEST(Faults, StopsCleanlyOnSigterm) {
    Rcwd rcwd;
    long worker = health(rcwd)["worker"]["pid"];
    EXPECT_EQ(client::post_call(rcwd.port(), open_reader)["return"], 0);
    EXPECT_EQ(rcwd.stop(), 0);
    EXPECT_NE(rcwd.log().find("library unloaded"), std::string::npos) << rcwd.log();
    EXPECT_FALSE(rcw::os::process_exists(worker));  // collected
}

// --- the worker alone ----------------------------------------------------------------

// `rcwd --worker` over its pipes: frames of four length bytes (least
// significant first) and a JSON text.
class WorkerProcess {
public:
    WorkerProcess() {
        std::string error;
        process_ = rcw::os::Child::start(RCWD, {"--worker"}, {}, error);
        EXPECT_NE(process_, nullptr) << error;
    }
    ~WorkerProcess() { finish(); }
    void send(const std::string &text) {
        std::string frame;
        for (int i = 0; i < 4; ++i) frame += static_cast<char>((text.size() >> (8 * i)) & 0xff);
        frame += text;
        EXPECT_TRUE(rcw::os::write_all(process_->input(), frame.data(), frame.size()));
    }
    json receive() {
        unsigned char header[4];
        if (!read_all(header, 4)) return nullptr;
        std::size_t size = header[0] | header[1] << 8 | header[2] << 16 | std::size_t(header[3]) << 24;
        std::string text(size, '\0');
        if (!read_all(&text[0], size)) return nullptr;
        return json::parse(text);
    }
    // Closes its input; its exit status.
    int finish() {
        if (process_ == nullptr) return -1;
        process_->close_input();
        rcw::os::close_handle(process_->take_output());
        int status = process_->wait() && process_->exited_normally() ? process_->exit_status() : -1;
        process_.reset();
        return status;
    }

private:
    bool read_all(void *into, std::size_t n) {
        char *p = static_cast<char *>(into);
        while (n > 0) {
            long got = rcw::os::read_some(process_->output(), p, n);
            if (got <= 0) return false;
            p += got, n -= static_cast<std::size_t>(got);
        }
        return true;
    }
    std::unique_ptr<rcw::os::Child> process_;
};

TEST(Worker, AnswersFramesOneByOne) {
    WorkerProcess worker;
    EXPECT_EQ(worker.receive(), json({{"library", "bound"}}));
    worker.send(json{{"calls", {open_reader, card_number}}}.dump());
    // A frame for each call as it finishes, then the end of the request.
    json expected = rcwcli_calls({open_reader, card_number});
    EXPECT_EQ(worker.receive(), json({{"call", 0}, {"result", expected[0]}}));
    EXPECT_EQ(worker.receive(), json({{"call", 1}, {"result", expected[1]}}));
    EXPECT_EQ(worker.receive(), json({{"done", true}}));
    worker.send("not JSON");
    EXPECT_EQ(worker.receive()["error"]["code"], "bad_request");
    worker.send(json{{"calls", {call("rcw_closedevice", {"m"})}}}.dump());
    EXPECT_EQ(worker.receive()["error"]["code"], "bad_arguments");
    EXPECT_EQ(worker.finish(), 0);  // its input ended: it unloads the library and exits
}

// --- settings -------------------------------------------------------------------------

TEST(Settings, ConfigFile) {
    std::ofstream("bridge-config.json") << json{{"allow_origins", {allowed}}, {"deadline_seconds", 5}}.dump();
    Rcwd rcwd({"--config", "bridge-config.json", "--allow-origin", "http://localhost:8080"});
    for (const char *origin : {"https://his.example", "http://localhost:8080"})
        EXPECT_EQ(client::http(rcwd.port(), "GET", "/health", "", {{"Origin", origin}}).status, 200u) << origin;
}

TEST(Settings, BothFamiliesOrNone) {
    // Another program holds [::1] on the port rcwd wants.
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor squatter(io);
    boost::asio::ip::tcp::endpoint v6(boost::asio::ip::make_address("::1"), 0);
    squatter.open(v6.protocol());
    squatter.set_option(boost::asio::ip::v6_only(true));
    squatter.bind(v6);
    squatter.listen();
    std::string port = std::to_string(squatter.local_endpoint().port());
    host::Outcome o = host::run_command({}, {RCWD, "--port", port});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out.find("listening"), std::string::npos);
    EXPECT_NE(o.err.find("[::1]:" + port), std::string::npos) << o.err;
}

TEST(Settings, RefusedAtStart) {
    std::ofstream("bridge-config-typo.json") << R"({"allow_origin": ["https://his.example"]})";
    const std::vector<std::vector<std::string>> refused = {
        {"--allow-origin", "null"},
        {"--allow-origin", "https://his.example/path"},
        {"--allow-origin", "his.example"},
        {"--allow-origin", "https://his.example/"},
        {"--allow-origin", "https://his.example:0"},
        {"--allow-origin", "https://his.example:99999"},
        {"--allow-origin", "https://his.example."},
        {"--allow-origin", "https://user@his.example"},
        {"--idle", "0"},
        {"--port", "70000"},
        {"--deadline", "0"},
        {"--config", "bridge-config-typo.json"},
        {"--config", "no-such-file.json"},
        {"--listen", "0.0.0.0"},
    };
    for (const auto &args : refused) {
        std::vector<std::string> words = {RCWD};
        words.insert(words.end(), args.begin(), args.end());
        host::Outcome o = host::run_command({}, words);
        EXPECT_EQ(o.status, 2) << args[0] << " " << args[1];
        EXPECT_EQ(o.out.find("listening"), std::string::npos);
    }
}

// --- limits nobody can hold --------------------------------------------------------

// A raw connection to rcwd, for clients that misbehave.
class RawConnection {
public:
    explicit RawConnection(unsigned short port) : socket_(io_) {
        socket_.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    }
    void send(const std::string &bytes) {
        boost::system::error_code ignored;
        boost::asio::write(socket_, boost::asio::buffer(bytes), ignored);
    }
    // Whether rcwd has closed it (what it sent before is read and dropped).
    bool closed() {
        char buffer[4096];
        for (;;) {
            ssize_t n = ::recv(socket_.native_handle(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0) return true;
            if (n < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
        }
    }

private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
};

TEST(Limits, IdleConnectionsAreClosed) {
    Rcwd rcwd({"--idle", "1"});
    std::string health_request = "GET /health HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(rcwd.port()) + "\r\n\r\n";
    struct Row {
        const char *what;
        std::string first;  // sent at once
    };
    const std::vector<Row> rows = {
        {"nothing sent", ""},
        {"a request, then a trickle", health_request},
        {"a refused request, then a trickle", "GET /health HTTP/1.1\r\nHost: evil.example\r\n\r\n"},
        {"a request that never ends", "GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        RawConnection c(rcwd.port());
        c.send(row.first);
        bool closed = false;
        // One byte every 200 ms is no request: closed within a few seconds.
        for (int i = 0; i < 50 && !closed; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            c.send("X");
            closed = c.closed();
        }
        EXPECT_TRUE(closed);
    }
    // A WebSocket without requests goes too, although it answers every ping.
    client::WebSocket ws(rcwd.port());
    EXPECT_TRUE(ws.closed_within(std::chrono::seconds(10)));
    EXPECT_NE(rcwd.log().find("closed=idle"), std::string::npos);
}

TEST(Limits, AClientThatDoesNotReadIsClosed) {
    Rcwd rcwd;
    client::WebSocket ws(rcwd.port());
    // Requests without reading a reply: rcwd keeps about 1 MiB of replies
    // for it, then closes it.
    bool closed = false;
    for (int i = 0; i < 200000 && !closed; ++i) {
        try {
            ws.send(psam_id.dump());
        } catch (const std::exception &) {
            closed = true;
        }
    }
    EXPECT_TRUE(closed);
    EXPECT_NE(rcwd.log().find("closed=replies_not_read"), std::string::npos);
    EXPECT_EQ(client::http(rcwd.port(), "GET", "/health").status, 200u);
}

TEST(Limits, ConnectionsTakeTurns) {
    std::string scenario = scenario_file("turns", {{"inject", {{"SSSE_GetPSAMVersion", {{"delay_ms", 300}}}}}});
    Rcwd rcwd({"--scenario", scenario});
    json slow = {{"export", "rcw_GetPSAMVersion"}, {"args", {"b:32", "i:32"}}};
    client::WebSocket a(rcwd.port());
    for (int i = 0; i < 8; ++i) a.send(json{{"id", i}, {"export", slow["export"]}, {"args", slow["args"]}}.dump());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(client::post_call(rcwd.port(), slow)["export"], "rcw_GetPSAMVersion");
    for (int i = 0; i < 8; ++i) a.receive();
    // The other connection's request ran after at most two of the eight.
    std::string log = rcwd.log();
    std::size_t other = log.find("POST /call 200");
    ASSERT_NE(other, std::string::npos);
    int before = 0;
    for (std::size_t at = log.find("WS /ws 200"); at < other; at = log.find("WS /ws 200", at + 1)) ++before;
    EXPECT_LE(before, 2) << log;
}

TEST(Limits, AGoneConnectionsRequestsNeverRun) {
    std::string scenario = scenario_file("gone", {{"inject", {{"SSSE_GetPSAMVersion", {{"delay_ms", 300}}}}}});
    Rcwd rcwd({"--scenario", scenario});
    {
        client::WebSocket a(rcwd.port());
        for (int i = 0; i < 8; ++i) a.send(json{{"id", i}, {"export", "rcw_GetPSAMVersion"}, {"args", {"b:32", "i:32"}}}.dump());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }  // closed with seven requests waiting
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(client::post_call(rcwd.port(), psam_id)["export"], "rcw_getpsamid");
    std::string log = rcwd.log();
    int ran = 0;
    for (std::size_t at = log.find("exports=rcw_GetPSAMVersion"); at != std::string::npos;
         at = log.find("exports=rcw_GetPSAMVersion", at + 1))
        ++ran;
    EXPECT_LE(ran, 1) << log;
}

TEST(Limits, AFloodOfIdleConnectionsLocksNobodyOut) {
    Rcwd rcwd;
    std::vector<std::unique_ptr<RawConnection>> flood;
    for (int i = 0; i < 400; ++i) flood.push_back(std::make_unique<RawConnection>(rcwd.port()));
    // A page's fresh connection is served while they hold on, and rcwd's
    // descriptors stay bounded.
    EXPECT_EQ(client::http(rcwd.port(), "GET", "/health").status, 200u);
    std::size_t descriptors = 0;
    for (auto &entry : std::filesystem::directory_iterator("/proc/" + std::to_string(rcwd.pid()) + "/fd")) {
        (void)entry;
        ++descriptors;
    }
    EXPECT_LT(descriptors, 300u);
}

TEST(Limits, AnotherUsersFloodPushesNobodyOut) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as a second user needs root";
    Rcwd rcwd;
    unsigned short port = rcwd.port();
    // Another user's 300 connections: a few are kept to be told `forbidden`,
    // the rest closed at once; none counts against the desk user's.
    int open = as_another_user([port] {
        std::vector<std::unique_ptr<RawConnection>> flood;
        for (int i = 0; i < 300; ++i) flood.push_back(std::make_unique<RawConnection>(port));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        int still = 0;
        for (auto &c : flood) still += c->closed() ? 0 : 1;
        return still;
    });
    EXPECT_GE(open, 0);
    EXPECT_LE(open, 16);
    EXPECT_EQ(client::http(port, "GET", "/health").status, 200u);
}

// --- a worker never trusted ---------------------------------------------------------------

TEST(Worker, AnIdleWorkersDeathIsNoticedAtOnce) {
    Rcwd rcwd;
    long first = health(rcwd)["worker"]["pid"];
    ASSERT_EQ(::kill(static_cast<pid_t>(first), SIGKILL), 0);
    json h;
    for (int i = 0; i < 100; ++i) {
        h = health(rcwd);
        if (h["worker"]["pid"] != first) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_NE(h["worker"]["pid"], first);
    EXPECT_EQ(h["worker"]["restarts"], 1);
    EXPECT_EQ(h["library"], "bound");
    EXPECT_FALSE(rcw::os::process_exists(first));  // collected, no zombie
    // The next caller gets a working worker, not the dead one's failure.
    EXPECT_EQ(returns_of(client::post_call(rcwd.port(), {{"calls", {open_reader, card_number}}})),
              std::vector<int>({0, 0}));
}

TEST(Worker, RunsWithTheDesksRightsOnly) {
    Rcwd rcwd;
    client::WebSocket held(rcwd.port());  // a connection the worker must not have
    std::string proc = "/proc/" + std::to_string(health(rcwd)["worker"]["pid"].get<long>());
    std::ifstream status(proc + "/status");
    std::string line, no_new_privs;
    while (std::getline(status, line))
        if (line.rfind("NoNewPrivs:", 0) == 0) no_new_privs = line;
    EXPECT_EQ(no_new_privs, "NoNewPrivs:\t1");
    // Its pipes and what it opened itself; none of the front's sockets.
    for (auto &fd : std::filesystem::directory_iterator(proc + "/fd")) {
        std::error_code ec;
        std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
        EXPECT_EQ(target.rfind("socket:", 0), std::string::npos) << fd.path() << " " << target;
    }
}

TEST(Worker, AnUnboundLibrarySaysWhy) {
    std::filesystem::create_directories("bridge-no-backends");
    Rcwd rcwd({"--sim", "bridge-no-backends"});
    json h = health(rcwd);
    EXPECT_EQ(h["library"], "unbound");
    ASSERT_TRUE(h["message"].is_string()) << h;
    std::string reason = h["message"];
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(reason.find('\n'), std::string::npos);
    unsigned status = 0;
    json reply = client::post_call(rcwd.port(), psam_id, &status);
    EXPECT_EQ(status, 502u);
    EXPECT_EQ(reply["error"]["code"], "worker_failed");
}

// --- partial results and payments -------------------------------------------------------

TEST(Faults, ACrashInASequenceKeepsWhatRan) {
    std::string scenario = scenario_file("crash-in-sequence", {{"inject", {{"stGetPSAMID", {{"crash", true}}}}}});
    Rcwd rcwd({"--scenario", scenario});
    json expected = rcwcli_calls({open_reader, card_number});
    json request = {{"id", "s"}, {"calls", {open_reader, card_number, psam_id, close_reader}}};
    auto check = [&](const json &reply) {
        EXPECT_EQ(reply["id"], "s");
        EXPECT_EQ(reply["error"]["code"], "worker_failed");
        ASSERT_EQ(reply["calls"].size(), 4u) << reply;
        EXPECT_EQ(reply["calls"][0], expected[0]);
        EXPECT_EQ(reply["calls"][1], expected[1]);
        EXPECT_EQ(reply["calls"][2]["export"], "rcw_getpsamid");
        EXPECT_EQ(reply["calls"][2]["error"]["code"], "worker_failed");
        EXPECT_EQ(reply["calls"][3]["export"], "rcw_closedevice");
        EXPECT_EQ(reply["calls"][3]["error"]["code"], "skipped");
    };
    unsigned status = 0;
    check(client::post_call(rcwd.port(), request, &status));
    EXPECT_EQ(status, 502u);
    client::WebSocket ws(rcwd.port());
    check(ws.call(request));
}

TEST(Payments, AnUnknownOutcomeIsSaidSo) {
    json purchase = call("RCW_ICPurchase", {"i:1250", "s:T0002", "s:20250101120000", "s:123456", "p:0", "b:8", "i:8",
                                            "b:9", "i:9", "i:0", "i:0", "m"});
    json log = call("RCW_ICTransLog", {"b:512", "i:512", "p:0", "m"});
    struct Row {
        const char *what;
        json injection;
    };
    const std::vector<Row> rows = {
        {"the worker dies during the purchase", {{"crash", true}}},
        {"the purchase runs past the deadline", {{"delay_ms", 30000}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        Rcwd rcwd({"--scenario", scenario_file("unknown", {{"inject", {{"SSSE_ICPurchase", row.injection}}}}),
                   "--deadline", "1"});
        unsigned status = 0;
        json reply = client::post_call(rcwd.port(), {{"calls", {open_reader, purchase, log}}}, &status);
        EXPECT_EQ(status, 502u);
        EXPECT_EQ(reply["error"]["code"], "outcome_unknown");
        EXPECT_NE(reply["error"]["message"].get<std::string>().find("RCW_ICTransLog"), std::string::npos);
        ASSERT_EQ(reply["calls"].size(), 3u) << reply;
        EXPECT_EQ(reply["calls"][0]["return"], 0);
        EXPECT_EQ(reply["calls"][1]["error"]["code"], "outcome_unknown");
        EXPECT_EQ(reply["calls"][2]["error"]["code"], "skipped");
        // Another export failing so is a plain worker failure.
        json other = client::post_call(rcwd.port(), json{{"export", "rcw_getpsamid"}, {"args", {"b:64", "i:64", "i:0", "m"}}});
        EXPECT_NE(other.value("error", json::object()).value("code", ""), "outcome_unknown");
    }
}

TEST(Payments, ARepeatedKeyGetsTheFirstReply) {
    Rcwd rcwd;
    json purchase = call("RCW_ICPurchase", {"i:1250", "s:T0002", "s:20250101120000", "s:123456", "p:0", "b:8", "i:8",
                                            "b:9", "i:9", "i:0", "i:0", "m"});
    json info = call("RCW_ICGetInfo", {"b:32", "i:32", "p:0", "p:0", "m"});
    auto balance = [&] {
        json r = client::post_call(rcwd.port(), {{"calls", {open_reader, info}}});
        return r["calls"][1]["outputs"][1]["value"];
    };
    json before = balance();
    json pay = {{"id", 1}, {"idempotency_key", "order-4711"}, {"calls", {open_reader, purchase}}};
    json first = client::post_call(rcwd.port(), pay);
    ASSERT_EQ(returns_of(first), std::vector<int>({0, 0})) << first;
    pay["id"] = 2;
    client::WebSocket ws(rcwd.port());
    for (const json &again : {client::post_call(rcwd.port(), pay), ws.call(pay)}) {
        EXPECT_EQ(again["id"], 2);
        EXPECT_EQ(again["calls"], first["calls"]);
        EXPECT_EQ(again["replayed"], true);
    }
    // Charged once.
    EXPECT_EQ(balance().get<long long>(), before.get<long long>() - 1250);
    // The same key with other calls is a mistake, not a replay.
    unsigned status = 0;
    json other = client::post_call(rcwd.port(), {{"idempotency_key", "order-4711"}, {"calls", {open_reader, info}}}, &status);
    EXPECT_EQ(status, 400u);
    EXPECT_EQ(other["error"]["code"], "bad_request");
}

TEST(Payments, AKeyIsThePagesWhateverTheCaseOfItsOrigin) {
    Rcwd rcwd({"--allow-origin", allowed});
    json pay = {{"idempotency_key", "order-4712"},
                {"calls", {open_reader, call("RCW_ICPurchase", {"i:1250", "s:T0002", "s:20250101120000", "s:123456",
                                                                  "p:0", "b:8", "i:8", "b:9", "i:9", "i:0", "i:0", "m"})}}};
    client::HttpReply first = client::http(rcwd.port(), "POST", "/call", pay.dump(), {{"Origin", allowed}});
    ASSERT_EQ(first.status, 200u) << first.body;
    client::HttpReply again =
        client::http(rcwd.port(), "POST", "/call", pay.dump(), {{"Origin", "https://HIS.example"}});
    ASSERT_EQ(again.status, 200u) << again.body;
    EXPECT_EQ(again.json()["replayed"], true);
    EXPECT_EQ(again.json()["calls"], first.json()["calls"]);
}

// --- two clients at once ----------------------------------------------------------

TEST(Concurrency, SequencesOfTwoClientsNeverInterleave) {
    Rcwd rcwd;
    const int rounds = 40;
    auto client_run = [&](const std::string &name, const json &middle, std::atomic<int> &good) {
        client::WebSocket ws(rcwd.port());
        for (int i = 0; i < rounds; ++i) {
            std::string id = name + std::to_string(i);
            json reply = ws.call({{"id", id}, {"calls", {open_reader, middle, close_reader}}});
            // Another sequence between these calls would close the reader
            // under this one, or open it twice.
            bool ok = reply["id"] == id && returns_of(reply) == std::vector<int>({0, 0, 0}) &&
                      reply["calls"][1]["export"] == middle["export"];
            if (ok) ++good;
        }
    };
    std::atomic<int> good_a{0}, good_b{0};
    std::thread a(client_run, "a", card_number, std::ref(good_a));
    std::thread b(client_run, "b", psam_id, std::ref(good_b));
    a.join();
    b.join();
    EXPECT_EQ(good_a, rounds);
    EXPECT_EQ(good_b, rounds);
}

}  // namespace
