// Reading a scenario file into the desk model.
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "cp936.h"
#include "hex.h"
#include "desk.h"

namespace sim {
namespace {

using nlohmann::json;

struct Problem {
    std::string place, what;
};

// One JSON object of the scenario and where it lies ("/card/holder").
class Node {
public:
    Node(const json &value, std::string place) : value_(value), place_(std::move(place)) {
        if (!value_.is_object()) throw Problem{where(), "expected an object"};
    }

    // Unknown keys are typos: the scenario says something the desk ignores.
    void only(std::initializer_list<const char *> keys) const {
        std::set<std::string> known(keys.begin(), keys.end());
        for (auto it = value_.begin(); it != value_.end(); ++it)
            if (!known.count(it.key())) throw Problem{place_ + "/" + it.key(), "unknown key"};
    }

    bool present(const char *key) const { return value_.contains(key) && !value_.at(key).is_null(); }
    bool has(const char *key) const { return value_.contains(key); }

    Node object(const char *key) const {
        if (!present(key)) throw Problem{place_ + "/" + key, "missing"};
        return Node(value_.at(key), place_ + "/" + key);
    }

    // A text in code page 936 of at most max bytes.
    Text text(const char *key, const Text &fallback = "", std::size_t max = 255) const {
        if (!present(key)) return fallback;
        return convert(value_.at(key), place_ + "/" + key, max);
    }

    std::optional<Text> maybe_text(const char *key, std::size_t max = 255) const {
        if (!present(key)) return std::nullopt;
        return text(key, "", max);
    }

    int integer(const char *key, int fallback, int low, int high) const {
        if (!present(key)) return fallback;
        const json &v = value_.at(key);
        if (!v.is_number_integer()) throw Problem{place_ + "/" + key, "expected an integer"};
        long long n = v.get<long long>();
        if (n < low || n > high)
            throw Problem{place_ + "/" + key, "expected " + std::to_string(low) + " to " + std::to_string(high)};
        return static_cast<int>(n);
    }

    bool flag(const char *key, bool fallback) const {
        if (!present(key)) return fallback;
        if (!value_.at(key).is_boolean()) throw Problem{place_ + "/" + key, "expected true or false"};
        return value_.at(key).get<bool>();
    }

    const json &raw(const char *key) const { return value_.at(key); }
    const json &value() const { return value_; }
    std::string where() const { return place_.empty() ? "/" : place_; }
    std::string at(const std::string &key) const { return place_ + "/" + key; }

    static Text convert(const json &v, const std::string &place, std::size_t max) {
        if (!v.is_string()) throw Problem{place, "expected a text"};
        Text out;
        // GB18030, the desk's encoding: code page 936 and every other character.
        if (!gb18030::from_utf8(v.get<std::string>(), out)) throw Problem{place, "not UTF-8"};
        if (out.size() > max) throw Problem{place, "longer than " + std::to_string(max) + " bytes in GB18030"};
        return out;
    }

private:
    const json &value_;
    std::string place_;
};

std::vector<std::uint8_t> hex_bytes(const Text &hex, const std::string &place) {
    std::vector<std::uint8_t> bytes;
    if (!rcwhex::decode(hex, bytes)) throw Problem{place, "expected an even number of hex digits"};
    return bytes;
}

bool digits_only(const Text &text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return !text.empty();
}

MemoryCard read_chip(const Node &n) {
    n.only({"type", "password", "error_counter", "memory"});
    MemoryCard chip;
    chip.chip = n.text("type", "SLE4442");
    std::size_t size, password;
    if (chip.chip == "SLE4442") {
        size = 256, password = 3, chip.counter_start = 3;
    } else if (chip.chip == "SLE4428") {
        size = 1024, password = 2, chip.counter_start = 8;
    } else {
        throw Problem{n.at("type"), "expected \"SLE4442\" or \"SLE4428\""};
    }
    chip.password = hex_bytes(n.text("password", std::string(password * 2, 'F')), n.at("password"));
    if (chip.password.size() != password)
        throw Problem{n.at("password"), "expected " + std::to_string(password) + " bytes (" +
                                            std::to_string(password * 2) + " hex digits)"};
    chip.counter = n.integer("error_counter", chip.counter_start, 0, chip.counter_start);
    chip.memory.assign(size, 0xff);
    std::vector<std::uint8_t> start = hex_bytes(n.text("memory", "", size * 2), n.at("memory"));
    std::copy(start.begin(), start.end(), chip.memory.begin());
    return chip;
}

void read_card(const Node &n, Scenario &s) {
    n.only({"number", "identifier", "region", "version", "status", "issue_date", "valid_until", "bank_card_no",
            "holder", "chip"});
    RegionalCard card;
    card.number = n.text("number");
    card.identifier = n.text("identifier");
    card.region = n.text("region");
    card.version = n.text("version");
    card.status = n.integer("status", 0, -99, 99);
    card.issue_date = n.text("issue_date");
    card.valid_until = n.text("valid_until");
    s.bank_card_no = n.text("bank_card_no");
    if (n.present("holder")) {
        Node h = n.object("holder");
        h.only({"name", "sex", "nation", "birth_date", "id_number", "address", "phone"});
        card.holder = {h.text("name"),      h.text("sex"),     h.text("nation"), h.text("birth_date"),
                       h.text("id_number"), h.text("address"), h.text("phone")};
    }
    s.card = card;
    if (n.present("chip")) s.memory_card = read_chip(n.object("chip"));
}

// The identity card's fields, with the sizes of the fixed areas that
// IDCard_ReadInfo fills (terminator included).
void read_id_card(const Node &n, Scenario &s) {
    n.only({"name", "sex", "nation", "birth_date", "address", "number", "issuer", "valid_from", "valid_to"});
    s.id_card = IdCard{n.text("name", "", 31),      n.text("sex", "", 3),         n.text("nation", "", 19),
                       n.text("birth_date", "", 8), n.text("address", "", 71),    n.text("number", "", 18),
                       n.text("issuer", "", 31),    n.text("valid_from", "", 8), n.text("valid_to", "", 8)};
}

KeyEntry read_key_entry(const json &v, const std::string &place) {
    if (v.is_null()) return {};
    if (v.is_string()) return {Node::convert(v, place, 64), 0};
    Node n(v, place);
    n.only({"keys", "clears"});
    return {n.maybe_text("keys", 64), n.integer("clears", 0, 0, 99)};
}

void read_finance(const Node &n, Scenario &s) {
    n.only({"account", "pin", "balance", "log"});
    Finance f;
    f.account = n.text("account");
    f.pin = n.text("pin");
    f.balance = n.integer("balance", 0, 0, 1000000000);
    if (n.present("log")) {
        const json &log = n.raw("log");
        if (!log.is_array()) throw Problem{n.at("log"), "expected a list"};
        int balance = f.balance;
        for (std::size_t i = 0; i < log.size(); ++i) {
            Node e(log[i], n.at("log") + "/" + std::to_string(i));
            e.only({"time", "type", "amount", "terminal", "balance"});
            LogEntry entry{static_cast<int>(i + 1), e.text("time", "", 14), e.text("type", "06", 2),
                           e.text("terminal", "", 16), e.integer("amount", 0, 0, 1000000000),
                           e.integer("balance", balance, 0, 1000000000)};
            f.log.push_back(entry);
        }
    }
    s.finance = f;
}

void read_injections(const Node &n, Scenario &s) {
    for (auto it = n.value().begin(); it != n.value().end(); ++it) {
        if (!is_entry_point(it.key())) throw Problem{n.at(it.key()), "no such entry point"};
        Node i(it.value(), n.at(it.key()));
        i.only({"result", "text", "message", "times", "crash", "delay_ms"});
        // A crash or a delay alone is a fault of a working entry point.
        bool fault_only = i.has("crash") || i.has("delay_ms");
        if (!i.has("result") && it.key() != "IC_GetErrorMessage" && !fault_only)
            throw Problem{i.at("result"), "missing"};
        if (i.has("message") && !has_message_buffer(it.key()))
            throw Problem{i.at("message"), "this entry point receives no message buffer"};
        Injection inj;
        inj.result = i.integer("result", 0, INT32_MIN, INT32_MAX);
        inj.text = i.text("text", "", ERROR_TEXT_MAX);
        inj.message = i.maybe_text("message", ERROR_TEXT_MAX);
        inj.times = i.integer("times", -1, -1, 1000000);
        inj.answers = i.has("result") || i.has("text") || i.has("message");
        inj.crash = i.flag("crash", false);
        inj.delay_ms = i.integer("delay_ms", 0, 0, 600000);
        s.injections[it.key()] = inj;
    }
}

// "replay": by entry point, the recorded answers in order (as rcwcli
// spy-scenario writes them from a desk recording).
ReplayOutput read_replay_output(const Node &o) {
    o.only({"word", "text", "hex", "int", "byte", "size", "size_word", "size_extra"});
    ReplayOutput out;
    out.word = o.integer("word", 0, 1, 32);
    if (out.word == 0) throw Problem{o.at("word"), "missing"};
    int forms = o.present("text") + o.present("hex") + o.present("int") + o.present("byte");
    if (forms != 1) throw Problem{o.where(), "expected one of text, hex, int, byte"};
    if (o.present("text")) {
        out.bytes = o.text("text", "", 1 << 16);
        out.bytes.push_back('\0');
    } else if (o.present("hex")) {
        std::vector<std::uint8_t> bytes = hex_bytes(o.text("hex", "", 1 << 17), o.at("hex"));
        out.bytes.assign(bytes.begin(), bytes.end());
    } else if (o.present("int")) {
        std::int32_t value = o.integer("int", 0, INT32_MIN, INT32_MAX);
        out.bytes.assign(reinterpret_cast<const char *>(&value), sizeof value);
    } else {
        out.bytes.assign(1, static_cast<char>(o.integer("byte", 0, 0, 255)));
    }
    out.size = o.integer("size", 0, 0, 1 << 20);
    out.size_word = o.integer("size_word", 0, 0, 32);
    out.size_extra = o.integer("size_extra", 0, 0, 16);
    return out;
}

void read_replay(const Node &n, Scenario &s) {
    for (auto it = n.value().begin(); it != n.value().end(); ++it) {
        std::string place = n.at(it.key());
        if (!is_entry_point(it.key())) throw Problem{place, "no such entry point"};
        if (!it.value().is_array()) throw Problem{place, "expected a list of answers"};
        std::deque<ReplayAnswer> &answers = s.replay[it.key()];
        for (std::size_t i = 0; i < it.value().size(); ++i) {
            Node a(it.value()[i], place + "/" + std::to_string(i));
            a.only({"result", "text", "message", "outputs"});
            ReplayAnswer answer;
            answer.result = a.integer("result", 0, INT32_MIN, INT32_MAX);
            answer.text = a.maybe_text("text", ERROR_TEXT_MAX);
            if (a.present("message") && !has_message_buffer(it.key()))
                throw Problem{a.at("message"), "this entry point receives no message buffer"};
            answer.message = a.maybe_text("message", ERROR_TEXT_MAX);
            if (a.present("outputs")) {
                const json &list = a.raw("outputs");
                if (!list.is_array()) throw Problem{a.at("outputs"), "expected a list"};
                for (std::size_t k = 0; k < list.size(); ++k)
                    answer.outputs.push_back(read_replay_output(Node(list[k], a.at("outputs") + "/" + std::to_string(k))));
            }
            answers.push_back(std::move(answer));
        }
    }
}

void read(const json &doc, Scenario &s) {
    Node root(doc, "");
    root.only({"reader", "psam", "desk", "card", "stripe", "pinpad", "keyboard", "scanner", "id_card", "finance",
               "authorisations", "binding", "inject", "replay", "comment"});
    if (root.present("reader")) {
        Node r = root.object("reader");
        r.only({"connected", "keyboard", "scanner", "id_card_reader"});
        s.connected = r.flag("connected", true);
        s.keyboard_present = r.flag("keyboard", true);
        s.scanner_present = r.flag("scanner", true);
        s.id_reader_present = r.flag("id_card_reader", true);
    }
    if (root.present("psam")) {
        Node p = root.object("psam");
        p.only({"id", "version"});
        s.psam_id = p.text("id");
        s.psam_version = p.text("version");
    }
    s.branches = {"0001"};
    if (root.present("desk")) {
        Node d = root.object("desk");
        d.only({"branches", "city"});
        s.city = d.text("city");
        if (d.present("branches")) {
            const json &list = d.raw("branches");
            if (!list.is_array()) throw Problem{d.at("branches"), "expected a list"};
            s.branches.clear();
            for (std::size_t i = 0; i < list.size(); ++i) {
                std::string place = d.at("branches") + "/" + std::to_string(i);
                Text code = Node::convert(list[i], place, 4);
                if (code.size() != 4) throw Problem{place, "expected 4 bytes"};
                s.branches.push_back(code);
            }
        }
    }
    if (root.present("card")) read_card(root.object("card"), s);
    if (root.present("stripe")) {
        Node st = root.object("stripe");
        st.only({"track1", "track2", "track3"});
        s.stripe = Stripe{st.text("track1", "", 79), st.text("track2", "", 99), st.text("track3", "", 127)};
    }
    if (root.present("pinpad")) {
        Node p = root.object("pinpad");
        p.only({"pin"});
        s.pinpad_pin = p.maybe_text("pin", 12);
        if (s.pinpad_pin && !digits_only(*s.pinpad_pin)) throw Problem{p.at("pin"), "expected digits"};
    }
    if (root.present("keyboard")) {
        Node k = root.object("keyboard");
        k.only({"entries"});
        if (k.has("entries")) {
            const json &list = k.raw("entries");
            if (!list.is_array()) throw Problem{k.at("entries"), "expected a list"};
            for (std::size_t i = 0; i < list.size(); ++i)
                s.key_entries.push_back(read_key_entry(list[i], k.at("entries") + "/" + std::to_string(i)));
        }
    }
    if (root.present("scanner")) {
        Node sc = root.object("scanner");
        sc.only({"code"});
        s.scanned_code = sc.maybe_text("code", 1024);
    }
    if (root.present("id_card")) read_id_card(root.object("id_card"), s);
    if (root.present("finance")) read_finance(root.object("finance"), s);
    if (root.present("authorisations")) {
        Node a = root.object("authorisations");
        for (auto it = a.value().begin(); it != a.value().end(); ++it) {
            Text branch;
            if (!cp936::from_utf8(it.key(), branch) || branch.size() != 8)
                throw Problem{a.at(it.key()), "expected an 8-byte branch code as the key"};
            Node e(it.value(), a.at(it.key()));
            e.only({"code", "expires"});
            s.authorisations[branch] = {e.text("code"), e.integer("expires", 0, 0, 99991231)};
        }
    }
    if (root.present("binding")) {
        Node b = root.object("binding");
        b.only({"status", "time", "bank_card_no", "bank", "phone"});
        Binding binding{b.integer("status", 1, INT32_MIN, INT32_MAX), b.text("time", "", 31),
                        b.text("bank_card_no", "", 39), b.text("bank", "", 31), b.text("phone", "", 23)};
        std::string problem;
        encipher(binding.bank_card_no, 5, problem);
        if (!problem.empty()) throw Problem{b.at("bank_card_no"), problem};
        encipher(binding.phone, 3, problem);
        if (!problem.empty()) throw Problem{b.at("phone"), problem};
        s.binding = binding;
    }
    if (root.present("inject")) read_injections(root.object("inject"), s);
    if (root.present("replay")) read_replay(root.object("replay"), s);
}

// "[json.exception.parse_error.101] parse error at line 2, column 3: ..."
// becomes "line 2, column 3: ...".
std::string syntax_problem(const std::string &what) {
    std::string text = what;
    std::size_t at = text.find(" at line ");
    if (at != std::string::npos) return text.substr(at + 4);
    std::size_t close = text.find("] ");
    return close == std::string::npos ? text : text.substr(close + 2);
}

}  // namespace

std::string read_scenario_text(const std::string &text, Scenario &out) {
    json doc;
    try {
        doc = json::parse(text);
    } catch (const json::parse_error &e) {
        return syntax_problem(e.what());
    }
    Scenario s;
    try {
        read(doc, s);
    } catch (const Problem &p) {
        return (p.place.empty() ? "/" : p.place) + ": " + p.what;
    } catch (const json::exception &e) {
        return "/: " + syntax_problem(e.what());
    }
    out = std::move(s);
    return "";
}

std::string read_scenario_file(const std::string &path, Scenario &out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "cannot be read";
    std::ostringstream text;
    text << in.rdbuf();
    return read_scenario_text(text.str(), out);
}

}  // namespace sim
