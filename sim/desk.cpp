#include "desk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "backends/entry_points.h"
#include "cp936.h"
#include "DesAlgo.h"

namespace sim {
namespace {

// The built-in demo scenario, the text of scenarios/demo.json.
const char demo_scenario[] =
#include "demo_scenario.inc"
    ;

struct Shared {
    std::mutex lock;
    Desk desk;
    Shared() {
        const char *path = std::getenv("RCW_SIM_SCENARIO");
        std::string problem = path != nullptr && *path != '\0'
                                  ? read_scenario_file(path, desk.scenario)
                                  : read_scenario_text(demo_scenario, desk.scenario);
        if (problem.empty()) return;
        std::string line = "scenario " + std::string(path != nullptr && *path ? path : "(built-in demo)") + ": " + problem;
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

Shared &shared() {
    static Shared the_desk;
    return the_desk;
}

const char des_key[] = "qwmvxtrpodnsk!!!";

}  // namespace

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

int serve(const char *entry, const Answer &answer, const std::function<int(Call &)> &body) {
    Shared &s = shared();
    std::lock_guard<std::mutex> hold(s.lock);
    Desk &desk = s.desk;
    Call call(desk, answer.msg, answer.msg_tells_failures);
    if (!desk.broken.empty()) {
        desk.last_error = desk.broken;
        if (answer.msg != nullptr) std::memcpy(answer.msg, desk.broken.c_str(), desk.broken.size() + 1);
        return answer.failure;
    }
    auto injected = desk.scenario.injections.find(entry);
    if (injected != desk.scenario.injections.end() && injected->second.times != 0) {
        Injection &inj = injected->second;
        if (inj.times > 0) --inj.times;
        desk.last_error = clip(inj.text, ERROR_TEXT_MAX);
        if (inj.message && answer.msg != nullptr) std::memcpy(answer.msg, inj.message->c_str(), inj.message->size() + 1);
        return inj.result;
    }
    desk.last_error.clear();
    return body(call);
}

Text error_text() {
    Shared &s = shared();
    std::lock_guard<std::mutex> hold(s.lock);
    if (!s.desk.broken.empty()) return s.desk.broken;
    auto injected = s.desk.scenario.injections.find("IC_GetErrorMessage");
    if (injected != s.desk.scenario.injections.end() && injected->second.times != 0) {
        if (injected->second.times > 0) --injected->second.times;
        return clip(injected->second.text, ERROR_TEXT_MAX);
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
