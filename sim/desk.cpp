#include "desk.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

// Under AddressSanitizer the leak checker is told what is kept on purpose.
#if defined(__SANITIZE_ADDRESS__)
#define RCW_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RCW_LEAK_CHECKED 1
#endif
#endif
#ifdef RCW_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif

#include "backends/entry_points.h"
#include "cp936.h"
#include "DesAlgo.h"

namespace sim {
namespace {

// The built-in demo scenario, the text of scenarios/demo.json.
const char demo_scenario[] =
#include "demo_scenario.inc"
    ;

using nlohmann::json;

std::string utf8_of(const Text &text) {
    std::string out;
    return cp936::to_utf8(text, out) ? out : std::string("?");
}

// What outlives the process that loaded the desk: the injections' calls
// left and the card's account, in the file RCW_SIM_STATE names (rcwd names
// one in a private folder of its own, so that a fresh worker goes on where
// the replaced one stopped). Nothing of the reader: a fresh load has it
// closed, as a real one would.
void restore(Desk &desk, const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return;  // the first worker: nothing kept yet
    json state = json::parse(in, nullptr, false);
    if (!state.is_object()) return;
    for (auto &[entry, injection] : desk.scenario.injections) {
        const json &times = state["injections"][entry];
        if (times.is_number_integer()) injection.times = times.get<int>();
    }
    const json &finance = state["finance"];
    if (desk.scenario.finance && finance.is_object() && finance["balance"].is_number_integer() &&
        finance["log"].is_array()) {
        Finance &f = *desk.scenario.finance;
        f.balance = finance["balance"].get<int>();
        f.log.clear();
        for (const json &e : finance["log"]) {
            if (!e.is_object()) continue;
            f.log.push_back({e.value("serial", 0), cp936(e.value("time", "")), cp936(e.value("type", "")),
                             cp936(e.value("terminal", "")), e.value("amount", 0), e.value("balance", 0)});
        }
    }
}

void keep(const Desk &desk, const std::string &path) {
    json state = {{"injections", json::object()}};
    for (const auto &[entry, injection] : desk.scenario.injections) state["injections"][entry] = injection.times;
    if (desk.scenario.finance) {
        json log = json::array();
        for (const LogEntry &e : desk.scenario.finance->log)
            log.push_back({{"serial", e.serial}, {"time", utf8_of(e.time)}, {"type", utf8_of(e.type)},
                           {"terminal", utf8_of(e.terminal)}, {"amount", e.amount}, {"balance", e.balance}});
        state["finance"] = {{"balance", desk.scenario.finance->balance}, {"log", log}};
    }
    // Whole or not at all: a worker may die at any moment.
    std::string part = path + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << state.dump();
        if (!out) return;
    }
    std::rename(part.c_str(), path.c_str());
}

#ifdef RCW_LEAK_CHECKED
void kept_on_purpose(const void *p) { __lsan_ignore_object(p); }
#else
void kept_on_purpose(const void *) {}
#endif

struct Shared {
    std::mutex lock;
    Desk desk;
    std::string state;  // the file that keeps the desk's state, "" when none
    std::string problem;  // the scenario's problem, one UTF-8 line
    void kept() {
        if (!state.empty()) keep(desk, state);
    }
    Shared() {
        const char *path = std::getenv("RCW_SIM_SCENARIO");
        std::string problem = path != nullptr && *path != '\0'
                                  ? read_scenario_file(path, desk.scenario)
                                  : read_scenario_text(demo_scenario, desk.scenario);
        if (problem.empty()) {
            const char *kept_in = std::getenv("RCW_SIM_STATE");
            if (kept_in != nullptr && *kept_in != '\0') {
                state = kept_in;
                restore(desk, state);
            }
            return;
        }
        std::string line = "scenario " + std::string(path != nullptr && *path ? path : "(built-in demo)") + ": " + problem;
        this->problem = line;
        std::fprintf(stderr, "rcwsim: %s\n", line.c_str());
        Text shown;
        if (!cp936::from_utf8(line, shown)) {
            shown.clear();
            for (char c : line) shown += (static_cast<unsigned char>(c) < 0x80) ? c : '?';
        }
        desk.broken = clip(cp936("模拟场景文件有误：") + shown, ERROR_TEXT_MAX);
        desk.scenario = Scenario{};
    }
};

// Never destroyed: the library's unload at process exit still calls the
// simulated driver (IC_Close) after the exit handlers have run. A leak
// checker is told it is kept on purpose.
Shared &shared() {
    static Shared *the_desk = [] {
        Shared *desk = new Shared;
        kept_on_purpose(desk);
        return desk;
    }();
    return *the_desk;
}

const char des_key[] = "qwmvxtrpodnsk!!!";

thread_local const std::vector<rcw_word> *current_words = nullptr;

// Writes a recorded output through its word, only whole and only within the
// size the buffer has in this call.
void write_output(const ReplayOutput &o) {
    const std::vector<rcw_word> *words = current_words;
    if (words == nullptr || o.word < 1 || static_cast<std::size_t>(o.word) > words->size()) return;
    char *target = pointer<char>((*words)[o.word - 1]);
    if (target == nullptr) return;
    long long room = static_cast<long long>(o.bytes.size());
    if (o.size > 0) {
        room = o.size;
    } else if (o.size_word > 0) {
        if (static_cast<std::size_t>(o.size_word) > words->size()) return;
        room = integer((*words)[o.size_word - 1]) + o.size_extra;
    }
    if (static_cast<long long>(o.bytes.size()) > room) return;
    std::memcpy(target, o.bytes.data(), o.bytes.size());
}

std::string shown_text(const Text &text) {
    std::string utf8;
    return "\"" + (cp936::to_utf8(text, utf8) ? utf8 : std::string("?")) + "\"";
}

// Says where this call's inputs differ from the recorded call's: the
// replayed answer may then not fit the question.
void compare_inputs(const char *entry, const ReplayAnswer &answer) {
    const std::vector<rcw_word> *words = current_words;
    if (words == nullptr) return;
    for (const ReplayInput &in : answer.inputs) {
        if (static_cast<std::size_t>(in.word) > words->size()) continue;
        rcw_word w = (*words)[in.word - 1];
        std::string was, now;
        if (in.text) {
            const char *p = pointer<const char>(w);
            Text current;
            // Never past the terminator, nor further than the recorded text and its own.
            while (p != nullptr && current.size() <= in.text->size() && p[current.size()] != '\0')
                current += p[current.size()];
            if (p != nullptr && current == *in.text) continue;
            was = shown_text(*in.text);
            now = p == nullptr ? "null" : shown_text(current);
        } else {
            long long value = integer(w);
            if (value == in.value) continue;
            was = std::to_string(in.value);
            now = std::to_string(value);
        }
        std::fprintf(stderr, "rcwsim: replay %s answer %d: word %d was %s when recorded, now %s\n", entry,
                     answer.number, in.word, was.c_str(), now.c_str());
    }
}

// The next recorded answer of the entry point, if the scenario replays one.
std::optional<ReplayAnswer> next_replayed(Desk &desk, const char *entry) {
    auto found = desk.scenario.replay.find(entry);
    if (found == desk.scenario.replay.end() || found->second.empty()) return std::nullopt;
    ReplayAnswer answer = std::move(found->second.front());
    found->second.pop_front();
    compare_inputs(entry, answer);
    return answer;
}

}  // namespace

CallWords::CallWords(std::initializer_list<rcw_word> words) : words_(words), outer_(current_words) {
    current_words = &words_;
}

CallWords::~CallWords() { current_words = outer_; }

Text cp936(const std::string &utf8) {
    Text out;
    return cp936::from_utf8(utf8, out) ? out : Text("?");
}

Text clip(const Text &text, std::size_t max) {
    std::size_t end = 0;
    while (end < text.size()) {
        std::size_t next = end + (static_cast<unsigned char>(text[end]) >= 0x81 ? 2 : 1);
        if (next > max || next > text.size()) break;
        end = next;
    }
    return text.substr(0, end);
}

int Call::fail(int result, const std::string &utf8) { return fail_text(result, cp936(utf8)); }

int Call::fail_text(int result, const Text &text) {
    desk_.last_error = clip(text, ERROR_TEXT_MAX);
    if (tells_ && msg_ != nullptr) std::memcpy(msg_, desk_.last_error.c_str(), desk_.last_error.size() + 1);
    return result;
}

namespace {

// A crash or a delay the injection asks for; the delay lets go of the desk
// meanwhile.
void fault(const Injection &inj, std::unique_lock<std::mutex> &hold) {
    if (inj.crash) std::abort();
    if (inj.delay_ms > 0) {
        hold.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(inj.delay_ms));
        hold.lock();
    }
}

}  // namespace

int serve(const char *entry, const Answer &answer, const std::function<int(Call &)> &body) {
    Shared &s = shared();
    std::unique_lock<std::mutex> hold(s.lock);
    Desk &desk = s.desk;
    Call call(desk, answer.msg, answer.msg_tells_failures);
    if (!desk.broken.empty()) {
        desk.last_error = desk.broken;
        if (answer.msg != nullptr) std::memcpy(answer.msg, desk.broken.c_str(), desk.broken.size() + 1);
        return answer.failure;
    }
    if (std::optional<ReplayAnswer> replayed = next_replayed(desk, entry)) {
        desk.last_error = replayed->text ? clip(*replayed->text, ERROR_TEXT_MAX) : Text();
        if (replayed->message && answer.msg != nullptr)
            std::memcpy(answer.msg, replayed->message->c_str(), replayed->message->size() + 1);
        for (const ReplayOutput &o : replayed->outputs) write_output(o);
        return replayed->result;
    }
    auto injected = desk.scenario.injections.find(entry);
    if (injected != desk.scenario.injections.end() && injected->second.times != 0) {
        Injection inj = injected->second;
        if (injected->second.times > 0) --injected->second.times;
        s.kept();  // before a crash it asks for
        fault(inj, hold);
        if (!inj.answers) {
            desk.last_error.clear();
            int result = body(call);
            s.kept();
            return result;
        }
        desk.last_error = clip(inj.text, ERROR_TEXT_MAX);
        if (inj.message && answer.msg != nullptr) std::memcpy(answer.msg, inj.message->c_str(), inj.message->size() + 1);
        return inj.result;
    }
    desk.last_error.clear();
    int result = body(call);
    s.kept();
    return result;
}

const std::string &scenario_problem() { return shared().problem; }

Text error_text() {
    Shared &s = shared();
    std::unique_lock<std::mutex> hold(s.lock);
    if (!s.desk.broken.empty()) return s.desk.broken;
    if (std::optional<ReplayAnswer> replayed = next_replayed(s.desk, "IC_GetErrorMessage")) {
        for (const ReplayOutput &o : replayed->outputs)
            if (o.word == 1) return clip(o.bytes.substr(0, o.bytes.find('\0')), ERROR_TEXT_MAX);
        return replayed->text ? clip(*replayed->text, ERROR_TEXT_MAX) : s.desk.last_error;
    }
    auto injected = s.desk.scenario.injections.find("IC_GetErrorMessage");
    if (injected != s.desk.scenario.injections.end() && injected->second.times != 0) {
        Injection inj = injected->second;
        if (injected->second.times > 0) --injected->second.times;
        s.kept();
        fault(inj, hold);
        if (inj.answers) return clip(inj.text, ERROR_TEXT_MAX);
    }
    return s.desk.last_error;
}

bool put_text(void *buffer, long long size, const Text &text) {
    if (buffer == nullptr || size < 0 || static_cast<unsigned long long>(size) < text.size() + 1) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

void put_int(rcw_word where, int value) {
    if (int *target = pointer<int>(where)) *target = value;
}

const char *region_key(const Text &region_code) {
    struct Rule {
        const char *prefix, *key;
    };
    static const Rule rules[] = {
        {"350481", "915D6F2A8C03E4B7"},
        {"3506", "C4580E9B2F7A163D"},
        {"3503", "7E21B94C0AD35F18"},
    };
    for (const Rule &rule : rules)
        if (region_code.compare(0, std::strlen(rule.prefix), rule.prefix) == 0) return rule.key;
    return "3C9A17E05B42D8F6";
}

std::string encipher(const Text &plain, std::size_t max_blocks, std::string &problem) {
    problem.clear();
    std::size_t blocks = plain.size() / 8 + 1;
    if (blocks > max_blocks) {
        problem = "longer than " + std::to_string(max_blocks * 8 - 1) + " bytes in code page 936";
        return {};
    }
    std::string cipher;
    for (std::size_t b = 0; b < blocks; ++b) {
        unsigned char in[8], out[8];
        std::size_t text_bytes = std::min<std::size_t>(8, plain.size() - b * 8);
        bool found = false;
        // Bytes behind the terminator are free: vary them until no cipher
        // byte is zero.
        for (int pad = 0x20; pad < 0x120 && !found; ++pad) {
            std::memset(in, pad & 0xff, sizeof in);
            std::memcpy(in, plain.data() + b * 8, text_bytes);
            if (text_bytes < 8) in[text_bytes] = 0;
            TrippleDES(in, des_key, out, DESALGO_ENCRYPT);
            found = std::memchr(out, 0, sizeof out) == nullptr;
            if (text_bytes >= 7) break;  // no free byte to vary
        }
        if (!found) {
            problem = "enciphers to a zero byte in block " + std::to_string(b + 1) +
                      ", which the field cannot carry; change a character";
            return {};
        }
        cipher.append(reinterpret_cast<char *>(out), sizeof out);
    }
    return cipher;
}

}  // namespace sim

namespace sim {
namespace {

struct EntryPointName {
    const char *name;
    bool message_buffer;
};

#define SIM_ENTRY_POINT_NAME_(name, need, params) {#name, rcw::has_message_buffer(#params)},
const EntryPointName entry_point_names[] = {
    RCW_READER_DRIVER_ENTRY_POINTS(SIM_ENTRY_POINT_NAME_) RCW_CARD_SERVICE_ENTRY_POINTS(SIM_ENTRY_POINT_NAME_)};
#undef SIM_ENTRY_POINT_NAME_

const EntryPointName *find_entry_point(const std::string &name) {
    for (const EntryPointName &e : entry_point_names)
        if (name == e.name) return &e;
    return nullptr;
}

}  // namespace

bool is_entry_point(const std::string &name) { return find_entry_point(name) != nullptr; }

bool has_message_buffer(const std::string &name) {
    const EntryPointName *e = find_entry_point(name);
    return e != nullptr && e->message_buffer;
}

}  // namespace sim
