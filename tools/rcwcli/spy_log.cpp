#include "spy_log.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>

#include <nlohmann/json.hpp>

#include "call.h"

namespace rcwcli {
namespace {

using nlohmann::json;
using ordered = nlohmann::ordered_json;

// The recording's calls in order; false with the reason when a line is not
// one of them.
bool read_log(const std::string &path, std::vector<json> &calls, std::string &problem) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        problem = path + ": cannot be read";
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty()) continue;
        json call = json::parse(line, nullptr, false);
        if (call.is_discarded() || !call.is_object() || !call.contains("entry") || !call["entry"].is_string() ||
            !call.contains("result") || !call["result"].is_number_integer()) {
            problem = path + " line " + std::to_string(number) + ": not a call of the desk recorder";
            return false;
        }
        calls.push_back(std::move(call));
    }
    return true;
}

std::string shown(const json &value) {
    if (value.is_null()) return "null";
    if (!value.is_object()) return value.dump();
    std::string text;
    if (value.contains("text")) text = json(value["text"]).dump(-1, ' ', false, json::error_handler_t::replace);
    else if (value.contains("hex")) text = "x:" + value["hex"].get<std::string>();
    else if (value.contains("int")) text = std::to_string(value["int"].get<long long>());
    else if (value.contains("byte")) text = std::to_string(value["byte"].get<long long>());
    else if (value.contains("unread")) text = "(" + value["unread"].get<std::string>() + ")";
    return text;
}

// A word as given: small integers in decimal, anything else (an address) in hex.
std::string word_text(const json &word) {
    if (!word.is_string()) return "?";
    unsigned long long value = std::stoull(word.get<std::string>(), nullptr, 16);
    long long as_int = static_cast<long long>(static_cast<int>(value));
    if (value < 1000000 || (value >= 0xffffffff00000000ull && as_int > -1000000 && as_int < 0) ||
        (value >= 0xffff0000ull && value <= 0xffffffffull && as_int > -1000000 && as_int < 0))
        return std::to_string(value < 1000000 ? static_cast<long long>(value) : as_int);
    return word.get<std::string>();
}

int transcript(const std::vector<json> &calls, std::ostream &out) {
    for (const json &c : calls) {
        std::map<int, const json *> values;
        if (c.contains("values") && c["values"].is_array())
            for (const json &v : c["values"])
                if (v.is_object() && v.contains("word") && v["word"].is_number_integer()) values[v["word"].get<int>()] = &v;
        char head[64];
        std::snprintf(head, sizeof head, "%4lld ", c.value("seq", 0LL));
        out << head << c.value("library", std::string("?")) << " " << c["entry"].get<std::string>() << "(";
        const json words = c.value("words", json::array());
        std::string after;
        for (std::size_t i = 0; i < words.size(); ++i) {
            int word = static_cast<int>(i + 1);
            auto v = values.find(word);
            if (i) out << ", ";
            if (v != values.end() && v->second->contains("before") && !v->second->contains("after"))
                out << shown((*v->second)["before"]);
            else
                out << word_text(words[i]);
            if (v != values.end() && v->second->contains("after")) {
                after += "; " + std::to_string(word) + ": ";
                if (v->second->contains("before")) after += shown((*v->second)["before"]) + " -> ";
                after += shown((*v->second)["after"]);
            }
        }
        out << ") = " << c["result"].get<long long>() << after;
        if (c.contains("thread")) out << "  [thread " << c["thread"].dump();
        if (c.contains("duration_us")) out << ", " << c["duration_us"].dump() << " us";
        if (c.contains("thread")) out << "]";
        out << "\n";
    }
    return 0;
}

// One recorded call as a replayed answer; masked values are left out.
ordered answer_of(const json &c, int &masked) {
    ordered answer = {{"result", c["result"]}};
    ordered outputs = ordered::array();
    if (c.contains("values") && c["values"].is_array()) {
        for (const json &v : c["values"]) {
            if (!v.is_object() || !v.contains("after") || !v["after"].is_object()) continue;
            const json &after = v["after"];
            if (after.value("masked", false) || after.contains("unread")) {
                ++masked;
                continue;
            }
            if (v.value("role", std::string()) == "message" && after.contains("text")) {
                answer["message"] = after["text"];
                continue;
            }
            ordered o = {{"word", v["word"]}};
            for (const char *form : {"text", "hex", "int", "byte"})
                if (after.contains(form)) o[form] = after[form];
            if (after.contains("text") && after.value("unterminated", false)) continue;
            for (const char *size : {"size", "size_word", "size_extra"})
                if (v.contains(size)) o[size] = v[size];
            outputs.push_back(o);
        }
    }
    if (!outputs.empty()) answer["outputs"] = outputs;
    return answer;
}

int scenario(const std::string &path, const std::vector<json> &calls, std::ostream &out) {
    ordered replay = ordered::object();
    int masked = 0;
    for (const json &c : calls) replay[c["entry"].get<std::string>()].push_back(answer_of(c, masked));
    ordered doc = {{"comment", "Replays the desk recording " + path + " (rcwcli spy-scenario)."}, {"replay", replay}};
    out << doc.dump(2, ' ', false, ordered::error_handler_t::replace) << "\n";
    if (masked > 0)
        std::cerr << "rcwcli: " << masked
                  << " masked values are not replayed; record with RCW_SPY_FULL=1 for an exact replay\n";
    return 0;
}

}  // namespace

int spy_command(const std::vector<std::string> &words, std::ostream &out) {
    if (words.size() != 2) throw rcwcalls::UsageError{words[0] + " takes the log file"};
    std::vector<json> calls;
    std::string problem;
    if (!read_log(words[1], calls, problem)) {
        std::cerr << "rcwcli: " << problem << "\n";
        return 1;
    }
    return words[0] == "spy-log" ? transcript(calls, out) : scenario(words[1], calls, out);
}

}  // namespace rcwcli
