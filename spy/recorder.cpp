// The desk recorder shared by both spies.
//
// Nothing here may change what a call does: values are read only where the
// roles say a word points at memory of a known size, the line is built after
// the call returned, and one write appends it, so no lock is needed. Built
// without exceptions; the spies themselves link no thread runtime.
#include "recorder.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>

#include <nlohmann/json.hpp>

#include "cp936.h"
#include "platform/os.h"

namespace spy {
namespace platform = rcw::os;
namespace {

using nlohmann::json;
using ordered = nlohmann::ordered_json;

// The built-in roles: the words whose meaning the backend contracts fix.
const char contract_roles[] =
#include "contract_roles.inc"
    ;

enum class Kind { Word, InText, InBytes, OutText, OutBytes, IntPointer, BytePointer, Message };
enum class Personal { None, Card, Id, Name, Secret };

struct Role {
    Kind kind = Kind::Word;
    long long size = 0;  // fixed size in bytes, 0: none
    unsigned size_word = 0;  // 1-based word holding the size, 0: none
    long long size_extra = 0;  // added to that word's value (a count of digits and the terminator)
    Personal personal = Personal::None;
};

// Longest texts read where no size is given: an input text, and the message
// buffer, which holds at least the reader driver's longest error text.
constexpr long long TEXT_LIMIT = 1024, MESSAGE_SIZE = 500, READ_LIMIT = 1 << 20;

struct Settings {
    bool started = false;
    bool full = false;
    std::string folder;         // the spy's own folder
    json config;                // rcwspy.json beside the spy, or null
    platform::AppendFile log;
    bool logging = false;
    std::map<std::string, std::vector<Role>> roles;
    std::atomic<long long> sequence{0};
};

Settings settings;

const char *kind_name(Kind k) {
    switch (k) {
    case Kind::Word: return "word";
    case Kind::InText: return "text";
    case Kind::InBytes: return "bytes";
    case Kind::OutText: return "out_text";
    case Kind::OutBytes: return "out_bytes";
    case Kind::IntPointer: return "int*";
    case Kind::BytePointer: return "byte*";
    case Kind::Message: return "message";
    }
    return "word";
}

const char *personal_name(Personal p) {
    switch (p) {
    case Personal::Card: return "card";
    case Personal::Id: return "id";
    case Personal::Name: return "name";
    case Personal::Secret: return "secret";
    default: return "";
    }
}

// A role as the roles file writes it: "word", "text", "message", "int*",
// "byte*", or {"in"|"out": "text"|"bytes", "size": N | "size_word": K,
// "personal": "card"|"id"|"name"}. Empty problem when sound.
Role read_role(const json &v, std::string &problem) {
    Role r;
    if (v.is_string()) {
        std::string s = v.get<std::string>();
        if (s == "word") r.kind = Kind::Word;
        else if (s == "text") r.kind = Kind::InText;
        else if (s == "message") r.kind = Kind::Message;
        else if (s == "int*") r.kind = Kind::IntPointer;
        else if (s == "byte*") r.kind = Kind::BytePointer;
        else problem = "unknown role \"" + s + "\"";
        return r;
    }
    if (!v.is_object()) {
        problem = "a role is a text or an object";
        return r;
    }
    for (auto it = v.begin(); it != v.end(); ++it) {
        const std::string &key = it.key();
        const json &value = it.value();
        if (key == "in" || key == "out" || key == "role") {
            std::string what = value.is_string() ? value.get<std::string>() : "";
            bool out = key == "out";
            if (key == "role") {
                Role plain = read_role(value, problem);
                r.kind = plain.kind;
            } else if (what == "text") {
                r.kind = out ? Kind::OutText : Kind::InText;
            } else if (what == "bytes") {
                r.kind = out ? Kind::OutBytes : Kind::InBytes;
            } else {
                problem = "\"" + key + "\" is \"text\" or \"bytes\"";
            }
        } else if (key == "size" && value.is_number_integer() && value.get<long long>() > 0 &&
                   value.get<long long>() <= READ_LIMIT) {
            r.size = value.get<long long>();
        } else if (key == "size_word" && value.is_number_integer() && value.get<long long>() >= 1 &&
                   value.get<long long>() <= 32) {
            r.size_word = static_cast<unsigned>(value.get<long long>());
        } else if (key == "size_extra" && value.is_number_integer() && value.get<long long>() >= 0 &&
                   value.get<long long>() <= 16) {
            r.size_extra = value.get<long long>();
        } else if (key == "personal" && value.is_string()) {
            std::string p = value.get<std::string>();
            if (p == "card") r.personal = Personal::Card;
            else if (p == "id") r.personal = Personal::Id;
            else if (p == "name") r.personal = Personal::Name;
            else if (p == "secret") r.personal = Personal::Secret;
            else problem = "\"personal\" is \"card\", \"id\", \"name\" or \"secret\"";
        } else {
            problem = "unknown or wrong key \"" + key + "\"";
        }
    }
    if (problem.empty() && (r.kind == Kind::OutText || r.kind == Kind::OutBytes || r.kind == Kind::InBytes) &&
        r.size == 0 && r.size_word == 0)
        problem = "a buffer needs \"size\" or \"size_word\"";
    return r;
}

// Reads a roles document into `into` (entries replace those there); empty
// problem when sound. A key starting with "_" is a comment.
std::string read_roles(const std::string &text, std::map<std::string, std::vector<Role>> &into) {
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) return "not a JSON object";
    std::map<std::string, std::vector<Role>> read;
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        if (!it.key().empty() && it.key()[0] == '_') continue;
        if (!it.value().is_array()) return it.key() + ": expected a list of roles, one per word";
        std::vector<Role> &roles = read[it.key()];
        for (std::size_t i = 0; i < it.value().size(); ++i) {
            std::string problem;
            roles.push_back(read_role(it.value()[i], problem));
            if (!problem.empty()) return it.key() + " word " + std::to_string(i + 1) + ": " + problem;
        }
    }
    for (auto &entry : read) into[entry.first] = entry.second;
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

// A setting: the environment first, then the configuration file (whose
// relative paths are relative to the spy's folder).
std::string setting(const char *variable, const char *key, bool path) {
    std::string value = platform::environment(variable);
    if (!value.empty()) return value;
    if (settings.config.is_object() && settings.config.contains(key) && settings.config[key].is_string()) {
        value = settings.config[key].get<std::string>();
        if (path && !value.empty() && !absolute(value)) value = settings.folder + "/" + value;
    }
    return value;
}

void start() {
    if (settings.started) return;
    settings.started = true;
    // On Windows the recorder's JSON reading links the C++ runtime's
    // exception support, whose thread runtime takes a thread-local storage
    // slot at every load and never gives it back; loaded once, it takes one
    // slot per process however often the library and the spies (which take
    // none) are loaded and unloaded.
    platform::pin_module(reinterpret_cast<const void *>(&start));
    settings.folder = platform::module_folder(reinterpret_cast<const void *>(&start));
    std::string config_text;
    std::string config_path = settings.folder + "/rcwspy.json";
    if (read_file(config_path, config_text)) {
        settings.config = json::parse(config_text, nullptr, false);
        if (settings.config.is_discarded() || !settings.config.is_object()) {
            platform::write_error_line("rcwspy: " + config_path + ": not a JSON object; ignored");
            settings.config = nullptr;
        }
    }
    std::string full = setting("RCW_SPY_FULL", "full", false);
    if (settings.config.is_object() && settings.config.contains("full") && settings.config["full"].is_boolean() &&
        platform::environment("RCW_SPY_FULL").empty())
        full = settings.config["full"].get<bool>() ? "1" : "0";
    settings.full = full == "1";

    read_roles(contract_roles, settings.roles);
    std::string roles_path = setting("RCW_SPY_ROLES", "roles", true);
    if (!roles_path.empty()) {
        std::string text, problem;
        if (!read_file(roles_path, text))
            problem = "cannot be read";
        else
            problem = read_roles(text, settings.roles);
        if (!problem.empty())
            platform::write_error_line("rcwspy: roles file " + roles_path + ": " + problem + "; only the built-in roles apply");
    }

    std::string log_path = setting("RCW_SPY_LOG", "log", true);
    if (log_path.empty()) log_path = "rcwspy-" + std::to_string(platform::process_id()) + ".jsonl";
    std::string why;
    settings.logging = settings.log.open(log_path, why);
    if (!settings.logging) platform::write_error_line("rcwspy: log " + log_path + ": " + why + "; calls go on unlogged");
}

std::string hex(const unsigned char *p, std::size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (std::size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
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

bool alphanumeric(const std::string &ch) {
    return ch.size() == 1 && ((ch[0] >= '0' && ch[0] <= '9') || (ch[0] >= 'a' && ch[0] <= 'z') ||
                              (ch[0] >= 'A' && ch[0] <= 'Z'));
}

// Card numbers and tracks keep their first six and last four digits,
// identity numbers their last four characters, names their first one;
// secrets (PINs, passwords) nothing.
std::string mask(const std::string &utf8, Personal personal) {
    std::vector<std::string> chars = characters(utf8);
    std::string out;
    if (personal == Personal::Card) {
        std::size_t digits = 0;
        for (const std::string &ch : chars) digits += alphanumeric(ch);
        std::size_t seen = 0;
        for (const std::string &ch : chars) {
            if (!alphanumeric(ch)) {
                out += ch;
                continue;
            }
            out += (seen < 6 || seen + 4 >= digits) ? ch : "*";
            ++seen;
        }
    } else {
        for (std::size_t i = 0; i < chars.size(); ++i) {
            bool keep = personal == Personal::Id ? i + 4 >= chars.size() : personal == Personal::Name && i == 0;
            out += keep ? chars[i] : "*";
        }
    }
    return out;
}

// What a word points at: {"text": UTF-8} for code page 936 text ending in
// its terminator within the limit, otherwise {"hex": ...}; personal values
// masked unless the user asked for everything.
json text_value(const char *p, long long limit, Personal personal) {
    const char *end = static_cast<const char *>(std::memchr(p, 0, static_cast<std::size_t>(limit)));
    json v = json::object();
    std::string utf8;
    if (end != nullptr && cp936::to_utf8(std::string(p, end), utf8)) {
        v["text"] = utf8;
    } else {
        std::size_t n = end != nullptr ? static_cast<std::size_t>(end - p) : static_cast<std::size_t>(limit);
        v["hex"] = hex(reinterpret_cast<const unsigned char *>(p), n);
        if (end == nullptr) v["unterminated"] = true;
    }
    if (personal != Personal::None && !settings.full) {
        for (const char *key : {"text", "hex"})
            if (v.contains(key)) {
                v[key] = mask(v[key].get<std::string>(), personal);
                v["masked"] = true;
            }
    }
    return v;
}

json bytes_value(const unsigned char *p, long long n, Personal personal) {
    json v = {{"hex", hex(p, static_cast<std::size_t>(n))}};
    if (personal != Personal::None && !settings.full) {
        v["hex"] = mask(v["hex"].get<std::string>(), personal);
        v["masked"] = true;
    }
    return v;
}

// The size a buffer role allows to be read, or -1 when not known.
long long size_of(const Role &r, const rcw_word *words, unsigned count) {
    if (r.size > 0) return r.size;
    if (r.size_word == 0 || r.size_word > count) return -1;
    long long n = static_cast<int>(words[r.size_word - 1]) + r.size_extra;
    return n > 0 && n <= READ_LIMIT ? n : -1;
}

bool read_before(Kind k) { return k == Kind::InText || k == Kind::InBytes || k == Kind::IntPointer || k == Kind::BytePointer || k == Kind::Message; }
bool read_after(Kind k) { return k == Kind::OutText || k == Kind::OutBytes || k == Kind::IntPointer || k == Kind::BytePointer || k == Kind::Message; }

json value_of(const Role &r, rcw_word word, const rcw_word *words, unsigned count) {
    if (word == 0) return nullptr;
    const char *p = reinterpret_cast<const char *>(word);
    switch (r.kind) {
    case Kind::InText: return text_value(p, r.size > 0 ? r.size : TEXT_LIMIT, r.personal);
    case Kind::Message: return text_value(p, MESSAGE_SIZE, r.personal);
    case Kind::OutText: {
        long long n = size_of(r, words, count);
        return n < 0 ? json{{"unread", "no size"}} : text_value(p, n, r.personal);
    }
    case Kind::InBytes:
    case Kind::OutBytes: {
        long long n = size_of(r, words, count);
        return n < 0 ? json{{"unread", "no size"}} : bytes_value(reinterpret_cast<const unsigned char *>(p), n, r.personal);
    }
    case Kind::IntPointer: {
        int value;
        std::memcpy(&value, p, sizeof value);
        return {{"int", value}};
    }
    case Kind::BytePointer: return {{"byte", static_cast<unsigned char>(*p)}};
    case Kind::Word: break;
    }
    return nullptr;
}

const std::vector<Role> *roles_of(const char *entry, unsigned count) {
    auto it = settings.roles.find(entry);
    // A roles entry with another number of words describes another backend.
    return it == settings.roles.end() || it->second.size() != count ? nullptr : &it->second;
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

}  // namespace

bool open_backend(Backend &b) {
    start();
    std::string path = setting(b.path_variable, b.config_key, true);
    std::string who = std::string("rcwspy: ") + b.name + ": ";
    if (path.empty()) {
        platform::write_error_line(who + "no real backend named; set " + b.path_variable + " or \"" + b.config_key +
                      "\" in " + settings.folder + "/rcwspy.json");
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
    if (b.library != nullptr) platform::release_library(b.library);
    b.library = nullptr;
    b.usable = false;
}

Call::Call(const Backend &backend, unsigned entry, const rcw_word *words)
    : backend_(backend), entry_(entry), words_(words) {
    if (!settings.logging) return;
    const EntryPoint &e = backend.entries[entry];
    if (const std::vector<Role> *roles = roles_of(e.name, e.words)) {
        before_.resize(e.words);
        for (unsigned i = 0; i < e.words; ++i)
            if (read_before((*roles)[i].kind)) before_[i] = dump(value_of((*roles)[i], words[i], words, e.words));
    }
    time_us_ = platform::wall_clock_us();
    start_us_ = platform::monotonic_us();
}

void Call::finish(int result) {
    if (!settings.logging) return;
    long long duration = platform::monotonic_us() - start_us_;
    const EntryPoint &e = backend_.entries[entry_];
    std::string line = "{\"seq\":" + std::to_string(++settings.sequence) + ",\"time\":\"" + iso_time(time_us_) +
                       "\",\"thread\":" + std::to_string(platform::thread_id()) + ",\"library\":\"" +
                       backend_.name + "\",\"entry\":\"" + e.name + "\",\"words\":[";
    char word[24];
    for (unsigned i = 0; i < e.words; ++i) {
        std::snprintf(word, sizeof word, "%s\"0x%llx\"", i ? "," : "",
                      static_cast<unsigned long long>(static_cast<std::uintptr_t>(words_[i])));
        line += word;
    }
    line += "],\"result\":" + std::to_string(result) + ",\"duration_us\":" + std::to_string(duration) + ",\"values\":[";
    bool first = true;
    if (const std::vector<Role> *roles = roles_of(e.name, e.words)) {
        for (unsigned i = 0; i < e.words; ++i) {
            const Role &r = (*roles)[i];
            if (r.kind == Kind::Word) continue;
            ordered v = {{"word", i + 1}, {"role", kind_name(r.kind)}};
            if (r.size > 0) v["size"] = r.size;
            if (r.size_word > 0) v["size_word"] = r.size_word;
            if (r.size_extra > 0) v["size_extra"] = r.size_extra;
            if (r.personal != Personal::None) v["personal"] = personal_name(r.personal);
            std::string fragment = dump(v);
            fragment.pop_back();  // the closing brace: before and after follow
            if (i < before_.size() && !before_[i].empty()) fragment += ",\"before\":" + before_[i];
            if (read_after(r.kind)) fragment += ",\"after\":" + dump(value_of(r, words_[i], words_, e.words));
            line += (first ? "" : ",") + fragment + "}";
            first = false;
        }
    }
    line += "]}\n";
    settings.log.write_line(line);
}

}  // namespace spy
