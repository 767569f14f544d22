// The desk recorder shared by both spies.
//
// Nothing here may change what a call does or harm the host: values are read
// only where the desk contract says a word points at memory of a known size,
// and never past it; the line is built after the call returned and appended
// whole; a failing log stops logging, nothing else. The recorder's state is
// made at the first load and never destroyed, so a call that arrives while
// the process is tearing down (a library's unload at exit) still finds it.
// Built without exceptions on Windows.
#include "recorder.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>

#include <nlohmann/json.hpp>

#include "cp936.h"
#include "hex.h"
#include "platform/os.h"

namespace spy {
namespace {

namespace platform = rcw::os;
using nlohmann::json;
using ordered = nlohmann::ordered_json;

// The desk contract built into the spies; RCW_SPY_CONTRACT names a site's copy.
const char builtin_contract[] =
#include "desk_contract.inc"
    ;

// The library's own message texts, in code page 936: a free text that is
// one of them is no patient's datum.
#define RCW_MESSAGE(id, text) text,
const char *const catalogue[] = {
#include "catalogue_cp936.inc"
};
#undef RCW_MESSAGE

// What the recorder does with a parameter of each kind: whether it follows
// the word, and whether a text ends at its terminator.
enum class Kind { integer, text, bytes, message, int_pointer, size, ignored };
struct KindRow {
    const char *name;
    Kind kind;
    bool followed;
};
const KindRow kinds[] = {
    {"integer", Kind::integer, false}, {"text", Kind::text, true},       {"bytes", Kind::bytes, true},
    {"message", Kind::message, true},  {"int_pointer", Kind::int_pointer, true}, {"size", Kind::size, false},
    {"ignored", Kind::ignored, false},
};

// Which contents a direction logs: what went in (read before the call) and
// what came out (read after it, logged only where the backend changed it).
struct DirectionRow {
    const char *name;
    bool in, out;
};
const DirectionRow directions[] = {{"in", true, false}, {"out", false, true}, {"inout", true, true}};

// How much of a personal value a masked log keeps. Values shorter than
// `long_from` characters keep at most their last 2 (and only where the
// class keeps an end at all); a secret keeps not even its length. A class
// the table lacks (a site's contract may add one) keeps nothing.
struct MaskRow {
    const char *name;  // the personal-data class
    unsigned first, last, long_from;
    bool hide_length;
};
const MaskRow masks[] = {
    {"card_number", 6, 4, 12, false},    {"bank_card", 6, 4, 12, false}, {"identity_number", 0, 4, 12, false},
    {"card_identifier", 0, 4, 12, false}, {"phone", 0, 4, 12, false},    {"name", 0, 0, 0, false},
    {"address", 0, 0, 0, false},          {"birth_date", 0, 0, 0, false}, {"sex", 0, 0, 0, false},
    {"ethnicity", 0, 0, 0, false},        {"balance", 0, 0, 0, false},   {"chip_memory", 0, 0, 0, false},
    {"identity_document", 0, 0, 0, false}, {"free_text", 0, 0, 0, false},  {"secret", 0, 0, 0, true},
};
const MaskRow keep_nothing = {"", 0, 0, 0, false};

// Where a text or buffer has no size (an input text), and the most any
// buffer is read for.
constexpr std::size_t TEXT_LIMIT = 1024, READ_LIMIT = 1 << 20;

// One parameter of an entry point, as the contract describes it.
struct Rule {
    std::string name;
    const KindRow *kind = nullptr;
    const DirectionRow *direction = nullptr;
    enum { none, fixed, at_least, param } size = none;
    std::size_t bytes = 0;
    int size_param = -1;  // 0-based
    std::string personal;
};
using Rules = std::vector<Rule>;

// The backend's message buffer is the host's: the recorder reads no more of
// it than the smallest message buffer an export may be given.
struct Contract {
    std::map<std::string, Rules, std::less<>> rules;  // by entry point
    std::size_t message_floor = 0;                    // 0: the rule's own size
};

struct State {
    bool full = false;
    std::string folder;  // the spies' own folder
    json config;         // rcwspy.json beside the spies, or null
    std::string contract_origin = "built-in";
    Contract contract;
    unsigned char key[16] = {};
    std::string log_path;
    platform::PrivateFile log;
    long long max_bytes = 0;
    std::atomic<bool> logging{false};
    std::atomic<long long> sequence{0};
    std::atomic<bool> exiting{false};
    std::string header;
};

State *state = nullptr;  // made by start(), never destroyed

template <class Row, std::size_t N> const Row *row(const Row (&table)[N], const std::string &name) {
    for (const Row &r : table)
        if (name == r.name) return &r;
    return nullptr;
}

const MaskRow &mask_of(const std::string &personal) {
    const MaskRow *r = row(masks, personal);
    return r != nullptr ? *r : keep_nothing;
}

// The backend half of a contract document: every entry point's parameters.
// Empty problem when sound. No exceptions: every value's type is tested.
std::string read_contract(const std::string &text, Contract &into) {
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return "not a JSON object";
    auto exports = doc.find("exports");
    if (exports != doc.end() && exports->is_array())
        for (const json &f : *exports)
            if (f.is_object() && f.contains("params") && f["params"].is_array())
                for (const json &p : f["params"])
                    if (p.is_object() && p.value("kind", std::string()) == "message" && p.contains("size") &&
                        p["size"].is_object() && p["size"].contains("at_least") &&
                        p["size"]["at_least"].is_number_unsigned()) {
                        std::size_t n = p["size"]["at_least"].get<std::size_t>();
                        if (n > 0 && (into.message_floor == 0 || n < into.message_floor)) into.message_floor = n;
                    }
    for (const char *list : {"reader_driver", "card_service"}) {
        auto functions = doc.find(list);
        if (functions == doc.end() || !functions->is_array()) return std::string("no list \"") + list + "\"";
        for (const json &f : *functions) {
            auto name = f.find("name");
            auto params = f.find("params");
            if (!f.is_object() || name == f.end() || !name->is_string() || params == f.end() || !params->is_array())
                return std::string(list) + ": an entry point without \"name\" and \"params\"";
            std::string where = list + std::string("/") + name->get<std::string>();
            Rules rules;
            for (const json &p : *params) {
                Rule r;
                if (!p.is_object()) return where + ": a parameter is not an object";
                auto field = [&](const char *key) { auto it = p.find(key); return it != p.end() && it->is_string() ? it->get<std::string>() : std::string(); };
                r.name = field("name");
                r.kind = row(kinds, field("kind"));
                r.direction = row(directions, field("direction"));
                r.personal = field("personal");
                if (r.kind == nullptr) return where + "/" + r.name + ": unknown kind \"" + field("kind") + "\"";
                if (r.direction == nullptr) return where + "/" + r.name + ": unknown direction";
                auto size = p.find("size");
                if (size != p.end() && size->is_object()) {
                    auto fixed = size->find("fixed"), at_least = size->find("at_least"), param = size->find("param");
                    if (fixed != size->end() && fixed->is_number_unsigned()) {
                        r.size = Rule::fixed;
                        r.bytes = fixed->get<std::size_t>();
                    } else if (at_least != size->end() && at_least->is_number_unsigned()) {
                        r.size = Rule::at_least;
                        r.bytes = at_least->get<std::size_t>();
                    } else if (param != size->end() && param->is_string()) {
                        r.size = Rule::param;
                        std::string sizing = param->get<std::string>();
                        for (std::size_t i = 0; i < params->size(); ++i)
                            if ((*params)[i].is_object() && (*params)[i].value("name", std::string()) == sizing)
                                r.size_param = static_cast<int>(i);
                        if (r.size_param < 0) return where + "/" + r.name + ": its size names no parameter";
                    } else {
                        return where + "/" + r.name + ": a size is {\"fixed\"|\"at_least\"|\"param\"}";
                    }
                    if (r.bytes > READ_LIMIT) return where + "/" + r.name + ": a size above 1 MiB";
                }
                rules.push_back(r);
            }
            into.rules[name->get<std::string>()] = rules;
        }
    }
    return "";
}

bool read_file(const std::string &path, std::string &text) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) text.append(chunk, n);
    std::fclose(f);
    return true;
}

bool absolute(const std::string &path) {
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || (path.size() > 1 && path[1] == ':');
}

std::string folder_of(const std::string &path) {
    std::size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? "." : path.substr(0, cut);
}

// A setting: the environment first, then the configuration file (whose
// relative paths are relative to the spies' folder).
std::string setting(const char *variable, const char *key, bool path) {
    std::string value = platform::environment(variable);
    if (!value.empty()) return value;
    auto it = state->config.is_object() ? state->config.find(key) : state->config.end();
    if (state->config.is_object() && it != state->config.end()) {
        if (it->is_string()) value = it->get<std::string>();
        else if (it->is_boolean()) value = it->get<bool>() ? "1" : "0";
        else if (it->is_number_unsigned()) value = std::to_string(it->get<unsigned long long>());
        if (path && !value.empty() && !absolute(value)) value = state->folder + "/" + value;
    }
    return value;
}

std::string iso_time(long long us) {
    std::time_t seconds = static_cast<std::time_t>(us / 1000000);
    std::tm t{};
#if defined(_WIN32)
    gmtime_s(&t, &seconds);
#else
    gmtime_r(&seconds, &t);
#endif
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", t.tm_year + 1900, t.tm_mon + 1,
                  t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, static_cast<int>(us % 1000000));
    return text;
}

template <class J> std::string dump(const J &v) { return v.dump(-1, ' ', false, J::error_handler_t::replace); }

void stop_logging(const std::string &why) {
    if (state->logging.exchange(false))
        platform::write_error_line("rcwspy: log " + state->log_path + ": " + why + "; logging stops, calls go on");
}

// What an existing log holds, from its header line: "masked", "full" or ""
// (not a recording of the desk recorder).
std::string mode_of(const std::string &first_line) {
    json header = json::parse(first_line, nullptr, false);
    if (!header.is_object() || header.value("recording", std::string()) != "rcwspy") return "";
    return header.value("mode", std::string());
}

// Appends a line, rotating first when the size cap asks for it. Several
// processes may share the log: the size is the file's own, and a log that
// another process has already moved to .1 is followed to its new file
// rather than moved again.
void write_line(const std::string &line) {
    platform::lock_appending();
    std::string why;
    if (state->logging && state->max_bytes > 0) {
        long long size = platform::private_size(state->log.handle);
        if (size > 0 && size + static_cast<long long>(line.size()) > state->max_bytes) {
            bool moved = !platform::still_named(state->log_path, state->log.handle);
            platform::close_private(state->log.handle);
            state->log.handle = -1;
            platform::PrivateFile fresh;
            bool ok = (moved || platform::move_to_dot_one(state->log_path, why)) && platform::open_private_log(state->log_path, fresh, why);
            if (ok && fresh.size > 0 && mode_of(fresh.first_line) != (state->full ? "full" : "masked")) {
                why = "was replaced by another kind of recording";
                ok = false;
            }
            if (ok) ok = platform::append_whole(fresh.handle, state->header, why);
            if (!ok) {
                platform::close_private(fresh.handle);
                platform::unlock_appending();
                stop_logging(why);
                return;
            }
            state->log = fresh;
        }
    }
    if (state->logging && !platform::append_whole(state->log.handle, line, why)) {
        platform::unlock_appending();
        stop_logging(why);
        return;
    }
    platform::unlock_appending();
}

void open_log() {
    std::string path = setting("RCW_SPY_LOG", "log", true);
    if (path.empty()) path = "rcwspy-" + std::to_string(platform::process_id()) + ".jsonl";
    state->log_path = path;
    std::string why, mode = state->full ? "full" : "masked";
    if (!platform::open_private_log(path, state->log, why)) {
        platform::write_error_line("rcwspy: log " + path + ": " + why + "; calls go on unlogged");
        return;
    }
    if (state->log.size > 0) {
        std::string held = mode_of(state->log.first_line);
        if (held != mode) {
            platform::close_private(state->log.handle);
            state->log.handle = -1;
            platform::write_error_line("rcwspy: log " + path + ": " +
                          (held.empty() ? std::string("is not a recording of the desk recorder")
                                        : "holds a " + held + " recording; a " + mode +
                                              " recording goes to a file of its own") +
                          "; calls go on unlogged");
            return;
        }
    }
    std::string cap = setting("RCW_SPY_MAX_BYTES", "max_bytes", false);
    if (!cap.empty()) {
        char *end = nullptr;
        long long n = std::strtoll(cap.c_str(), &end, 10);
        if (end == cap.c_str() || *end != '\0' || n < 4096)
            platform::write_error_line("rcwspy: RCW_SPY_MAX_BYTES " + cap + ": not a number of bytes of at least 4096; no cap");
        else
            state->max_bytes = n;
    }
    ordered header = {{"recording", "rcwspy"},
                      {"format", 2},
                      {"pid", platform::process_id()},
                      {"program", platform::executable_path()},
                      {"start", iso_time(platform::wall_clock_us())},
                      {"library_version", RCW_VERSION},
                      {"mode", mode},
                      {"contract", state->contract_origin}};
    state->header = dump(header) + "\n";
    state->logging = true;
    write_line(state->header);
}

void mark_exiting() {
    if (state != nullptr) state->exiting = true;
}

void start() {
    if (state != nullptr) return;
    state = new State;
    platform::pin_module(reinterpret_cast<const void *>(&start));
    std::atexit(mark_exiting);
    state->folder = platform::module_folder(reinterpret_cast<const void *>(&start));
    std::string config_text, config_path = state->folder + "/rcwspy.json";
    if (read_file(config_path, config_text)) {
        state->config = json::parse(config_text, nullptr, false);
        if (state->config.is_discarded() || !state->config.is_object()) {
            platform::write_error_line("rcwspy: " + config_path + ": not a JSON object; ignored");
            state->config = nullptr;
        }
    }
    state->full = setting("RCW_SPY_FULL", "full", false) == "1";

    std::string problem = read_contract(builtin_contract, state->contract);
    if (!problem.empty()) platform::write_error_line("rcwspy: the built-in contract: " + problem);
    std::string site = setting("RCW_SPY_CONTRACT", "contract", true);
    if (!site.empty()) {
        std::string text;
        Contract contract;
        problem = read_file(site, text) ? read_contract(text, contract) : "cannot be read";
        if (problem.empty()) {
            // A copy without the exports keeps the built-in's limit for message buffers.
            if (contract.message_floor == 0) contract.message_floor = state->contract.message_floor;
            state->contract = std::move(contract);
            state->contract_origin = site;
        } else {
            platform::write_error_line("rcwspy: contract " + site + ": " + problem + "; the built-in contract applies");
        }
    }
    std::string roles = setting("RCW_SPY_ROLES", "roles", true);
    if (!roles.empty())
        platform::write_error_line("rcwspy: roles file " + roles +
                      ": roles files are no longer read; the desk contract describes every word "
                      "(RCW_SPY_CONTRACT names a site's copy)");

    open_log();
    if (state->logging && !state->full) {
        std::string key_path = setting("RCW_SPY_KEY", "key", true);
        std::string log = setting("RCW_SPY_LOG", "log", true);
        if (key_path.empty()) key_path = folder_of(log.empty() ? std::string(".") + "/x" : log) + "/rcwspy.key";
        std::string why;
        if (!platform::private_key(key_path, state->key, why)) {
            platform::write_error_line("rcwspy: key " + key_path + ": " + why + "; this recording's hashes compare with no other");
            platform::random_key(state->key);
        }
    }
}

// SipHash-2-4: the keyed hash that lets two masked recordings of one desk
// be compared without the values.
std::uint64_t siphash(const unsigned char key[16], const std::string &data) {
    auto load = [](const unsigned char *p) {
        std::uint64_t v = 0;
        for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
        return v;
    };
    auto rotl = [](std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); };
    std::uint64_t k0 = load(key), k1 = load(key + 8);
    std::uint64_t v0 = 0x736f6d6570736575ULL ^ k0, v1 = 0x646f72616e646f6dULL ^ k1, v2 = 0x6c7967656e657261ULL ^ k0,
                  v3 = 0x7465646279746573ULL ^ k1;
    auto round = [&] {
        v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
        v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
        v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
        v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
    };
    const unsigned char *p = reinterpret_cast<const unsigned char *>(data.data());
    std::size_t n = data.size(), whole = n - n % 8;
    for (std::size_t i = 0; i < whole; i += 8) {
        std::uint64_t m = load(p + i);
        v3 ^= m; round(); round(); v0 ^= m;
    }
    std::uint64_t last = static_cast<std::uint64_t>(n) << 56;
    for (std::size_t i = 0; i < n % 8; ++i) last |= static_cast<std::uint64_t>(p[whole + i]) << (8 * i);
    v3 ^= last; round(); round(); v0 ^= last;
    v2 ^= 0xff;
    round(); round(); round(); round();
    return v0 ^ v1 ^ v2 ^ v3;
}

// Characters of a UTF-8 text, each as its bytes.
std::vector<std::string> characters(const std::string &utf8) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        std::size_t n = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
        out.push_back(utf8.substr(i, n));
        i += n;
    }
    return out;
}

// A personal value as a masked log shows it: its class, its length, a
// short keyed hash of its bytes and, for a text whose class keeps ends,
// those ends.
ordered masked(const std::string &personal, const std::string &raw, const std::string *utf8) {
    const MaskRow &m = mask_of(personal);
    ordered v = {{"masked", personal.empty() ? "free_text" : personal}};
    if (m.hide_length) return v;
    std::vector<std::string> chars = utf8 != nullptr ? characters(*utf8) : std::vector<std::string>();
    v["length"] = utf8 != nullptr ? chars.size() : raw.size();
    char digest[17];
    std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(siphash(state->key, raw)));
    v["hash"] = std::string(digest, 8);
    if (utf8 != nullptr && m.last > 0) {
        std::size_t first = m.first, last = m.last;
        if (chars.size() < m.long_from) first = 0, last = std::min<std::size_t>(last, 2);
        if (first + last >= chars.size()) first = 0, last = chars.size() > 2 ? std::min<std::size_t>(last, 2) : 0;
        std::string shown;
        for (std::size_t i = 0; i < chars.size(); ++i)
            shown += i < first || i + last >= chars.size() ? chars[i] : "*";
        v["shown"] = shown;
    }
    return v;
}

bool in_catalogue(const std::string &text) {
    if (text.empty()) return true;
    for (const char *c : catalogue)
        if (text == c) return true;
    return false;
}

// How many bytes the contract lets the recorder read behind a word; 0 where
// it gives no size (an input text is then read up to its terminator).
std::size_t size_of(const Rule &r, const rcw_word *words) {
    switch (r.size) {
    case Rule::fixed:
    case Rule::at_least: return r.bytes;
    case Rule::param: {
        long long n = static_cast<int>(words[r.size_param]);
        return n > 0 && static_cast<std::size_t>(n) <= READ_LIMIT ? static_cast<std::size_t>(n) : 0;
    }
    case Rule::none: break;
    }
    return 0;
}

bool is_text(const Rule &r) { return r.kind->kind == Kind::text || r.kind->kind == Kind::message; }

// The bytes behind a word that the contract allows reading. A message
// buffer: no more than the host surely gave, unless `written` (the backend
// changed it), then its text up to the terminator.
Snapshot read(const Rule &r, rcw_word word, const rcw_word *words, bool written = false) {
    Snapshot s;
    if (word == 0 || !r.kind->followed) return s;
    const char *p = reinterpret_cast<const char *>(word);
    std::size_t n = r.kind->kind == Kind::int_pointer ? 4 : size_of(r, words);
    if (r.kind->kind == Kind::message && state->contract.message_floor > 0) {
        if (written) {
            std::size_t end = 0;
            while (end < n && p[end] != '\0') ++end;
            n = end < n ? end + 1 : n;
        } else {
            n = std::min(n, state->contract.message_floor);
        }
    }
    if (n == 0) {
        // A buffer of no known size is not read; an input text of no size is
        // read byte by byte up to its terminator, never past it.
        if (!is_text(r) || r.size != Rule::none || r.direction->out) return s;
        while (n < TEXT_LIMIT && p[n] != '\0') ++n;
    }
    s.read = true;
    s.bytes.assign(p, n);
    return s;
}

// A value as the log shows it.
ordered render(const Rule &r, const Snapshot &s) {
    if (!s.read) return {{"unread", "no size"}};
    std::string personal = r.personal;
    if (r.kind->kind == Kind::int_pointer) {
        std::int32_t value;
        std::memcpy(&value, s.bytes.data(), sizeof value);
        if (!personal.empty() && !state->full) return masked(personal, s.bytes, nullptr);
        return {{"int", value}};
    }
    if (r.kind->kind == Kind::bytes) {
        if (!personal.empty() && !state->full) return masked(personal, s.bytes, nullptr);
        return {{"hex", rcwhex::encode(s.bytes.data(), s.bytes.size())}};
    }
    std::size_t end = s.bytes.find('\0');
    bool terminated = end != std::string::npos || r.size == Rule::none;
    std::string text = s.bytes.substr(0, end);
    if (r.kind->kind == Kind::message || personal == "free_text") personal = in_catalogue(text) ? "" : "free_text";
    // ASCII is the same in code page 936 and UTF-8: most texts need no conversion.
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string utf8 = ascii ? text : std::string();
    bool readable = ascii || cp936::to_utf8(text, utf8);
    if (!personal.empty() && !state->full) return masked(personal, text, readable ? &utf8 : nullptr);
    ordered v = readable ? ordered{{"text", utf8}} : ordered{{"hex", rcwhex::encode(text.data(), text.size())}};
    if (!terminated) v["unterminated"] = true;
    return v;
}

const Rules *rules_of(const EntryPoint &e) {
    auto it = state->contract.rules.find(e.name);
    return it == state->contract.rules.end() || it->second.size() != e.words ? nullptr : &it->second;
}

}  // namespace

bool open_backend(Backend &b) {
    start();
    std::string path = setting(b.path_variable, b.config_key, true);
    std::string who = std::string("rcwspy: ") + b.name + ": ";
    for (unsigned i = 0; i < b.count; ++i) {
        auto it = state->contract.rules.find(b.entries[i].name);
        if (it == state->contract.rules.end())
            platform::write_error_line("rcwspy: contract " + state->contract_origin + ": lacks " + b.entries[i].name +
                          "; its words are logged as given");
        else if (it->second.size() != b.entries[i].words)
            platform::write_error_line("rcwspy: contract " + state->contract_origin + ": " + b.entries[i].name + " has " +
                          std::to_string(it->second.size()) + " parameters, the entry point " +
                          std::to_string(b.entries[i].words) + " words; its words are logged as given");
    }
    if (path.empty()) {
        platform::write_error_line(who + "no real backend named; set " + b.path_variable + " or \"" + b.config_key +
                      "\" in " + state->folder + "/rcwspy.json");
        return false;
    }
    platform::LoadFailure failure;
    b.library = platform::load_library_with_its_folder(path.c_str(), &failure);
    if (b.library == nullptr) {
        std::string why = failure.reason;
        if (why.compare(0, path.size() + 2, path + ": ") == 0) why.erase(0, path.size() + 2);  // dlerror names it too
        platform::write_error_line(who + path + ": " + why);
        return false;
    }
    bool complete = true;
    for (unsigned i = 0; i < b.count; ++i) {
        b.real[i] = platform::find_symbol(b.library, b.entries[i].name);
        if (b.real[i] == nullptr && b.entries[i].required) {
            platform::write_error_line(who + path + " lacks the entry point " + b.entries[i].name);
            complete = false;
        }
    }
    b.usable = complete;
    return complete;
}

void say_lacking_optional(const Backend &b, const char *entry) {
    platform::write_error_line(std::string("rcwspy: ") + b.name + ": the real backend lacks " + entry +
                  "; for the library to see it absent, use the spies in the folder without-optional");
}

void close_backend(Backend &b) {
    // At exit the real backend stays: the library's own unload may still
    // call it through the spy.
    if (state != nullptr && state->exiting) return;
    if (b.library != nullptr) platform::release_library(b.library);
    b.library = nullptr;
    b.usable = false;
}

Call::Call(const Backend &backend, unsigned entry, const rcw_word *words)
    : backend_(backend), entry_(entry), words_(words) {
    if (state == nullptr || !state->logging) return;
    const Rules *rules = rules_of(backend.entries[entry]);
    rules_ = rules;
    if (rules != nullptr) {
        before_.resize(rules->size());
        for (std::size_t i = 0; i < rules->size(); ++i) before_[i] = read((*rules)[i], words[i], words);
    }
    time_us_ = platform::wall_clock_us();
    start_us_ = platform::monotonic_us();
}

void Call::finish(int result) {
    if (state == nullptr || !state->logging) return;
    long long duration = platform::monotonic_us() - start_us_;
    const EntryPoint &e = backend_.entries[entry_];
    const Rules *rules = static_cast<const Rules *>(rules_);
    ordered words = ordered::array();
    char word[24];
    for (unsigned i = 0; i < e.words; ++i) {
        if (rules != nullptr && (*rules)[i].kind->kind == Kind::integer && !(*rules)[i].personal.empty() &&
            !state->full) {
            words.push_back("masked");  // a personal integer is its word
            continue;
        }
        std::snprintf(word, sizeof word, "0x%llx", static_cast<unsigned long long>(static_cast<std::uintptr_t>(words_[i])));
        words.push_back(word);
    }
    ordered values = ordered::array();
    if (rules != nullptr) {
        for (std::size_t i = 0; i < rules->size(); ++i) {
            const Rule &r = (*rules)[i];
            if (r.kind->kind == Kind::integer) {
                // An integer is its word: the value the backend received.
                std::int32_t value = static_cast<std::int32_t>(words_[i]);
                std::string bytes(reinterpret_cast<const char *>(&value), sizeof value);
                values.push_back({{"word", i + 1}, {"param", r.name}, {"kind", r.kind->name},
                                  {"before", !r.personal.empty() && !state->full ? masked(r.personal, bytes, nullptr)
                                                                                 : ordered{{"int", value}}}});
                continue;
            }
            if (!r.kind->followed) continue;
            ordered v = {{"word", i + 1}, {"param", r.name}, {"kind", r.kind->name}};
            if (r.size == Rule::fixed || r.size == Rule::at_least) v["size"] = r.bytes;
            if (r.size == Rule::param) v["size_word"] = r.size_param + 1;
            bool logged = false;
            if (words_[i] == 0) {
                v["null"] = true;
                logged = true;
            } else {
                if (r.direction->in) {
                    v["before"] = render(r, before_[i]);
                    logged = true;
                }
                if (r.direction->out) {
                    Snapshot after = read(r, words_[i], words_);
                    if (after.read && (!before_[i].read || after.bytes != before_[i].bytes)) {
                        if (r.kind->kind == Kind::message) after = read(r, words_[i], words_, true);
                        v["after"] = render(r, after);
                        logged = true;
                    }
                }
            }
            if (logged) values.push_back(std::move(v));
        }
    }
    ordered line = {{"seq", ++state->sequence},
                    {"pid", platform::process_id()},
                    {"time", iso_time(time_us_)},
                    {"thread", platform::thread_id()},
                    {"library", backend_.name},
                    {"entry", e.name},
                    {"words", std::move(words)},
                    {"result", result},
                    {"duration_us", duration},
                    {"values", std::move(values)}};
    write_line(dump(line) + "\n");
}

}  // namespace spy
