#include "recorder.h"

#include <cstring>
#include <mutex>

namespace fake {
namespace {

struct State {
    std::mutex lock;
    std::vector<Call> calls;
    std::map<std::string, Script> scripts;
    std::vector<std::string> events;
};

// Never destroyed: fake libraries report their unload during process exit too.
State &state() {
    static State *s = new State;
    return *s;
}

}  // namespace

void reset() {
    std::lock_guard<std::mutex> hold(state().lock);
    state().calls.clear();
    state().scripts.clear();
    state().events.clear();
}

void script(const std::string &entry, const Script &s) {
    std::lock_guard<std::mutex> hold(state().lock);
    state().scripts[entry] = s;
}

std::vector<Call> calls() {
    std::lock_guard<std::mutex> hold(state().lock);
    return state().calls;
}

std::vector<Call> calls_to(const std::string &entry) {
    std::vector<Call> found;
    for (const Call &c : calls())
        if (c.entry == entry) found.push_back(c);
    return found;
}

std::vector<std::string> events() {
    std::lock_guard<std::mutex> hold(state().lock);
    return state().events;
}

void event(const char *what) {
    std::lock_guard<std::mutex> hold(state().lock);
    state().events.push_back(what);
}

int dispatch(const char *entry, std::initializer_list<rcw_word> args) {
    std::lock_guard<std::mutex> hold(state().lock);
    Call call{entry, std::vector<rcw_word>(args), {}};
    Script s;
    auto found = state().scripts.find(entry);
    if (found != state().scripts.end()) s = found->second;
    for (const auto &[n, size] : s.captures) {
        const char *p = reinterpret_cast<const char *>(call.args.at(n - 1));
        call.seen[n] = p == nullptr ? std::string() : std::string(p, size != 0 ? size : std::strlen(p));
    }
    for (const auto &[n, bytes] : s.writes)
        std::memcpy(reinterpret_cast<char *>(call.args.at(n - 1)), bytes.data(), bytes.size());
    state().calls.push_back(std::move(call));
    return s.result;
}

}  // namespace fake
