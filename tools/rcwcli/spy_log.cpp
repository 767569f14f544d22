#include "spy_log.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "call.h"
#include "platform/os.h"

namespace rcwcli {
namespace {

using nlohmann::json;
using ordered = nlohmann::ordered_json;

// One line of a recording, checked for the shape docs/spy.md gives it, so
// that nothing later meets a value of the wrong type.
struct Line {
    enum { header, call } what = call;
    json doc;
};

bool is_int(const json &o, const char *key) { return o.contains(key) && o[key].is_number_integer(); }
bool is_text(const json &o, const char *key) { return o.contains(key) && o[key].is_string(); }

bool sound_value(const json &v) {
    if (v.is_null()) return true;
    if (!v.is_object()) return false;
    if (v.contains("text") && !v["text"].is_string()) return false;
    if (v.contains("hex") && !v["hex"].is_string()) return false;
    if (v.contains("int") && !v["int"].is_number_integer()) return false;
    if (v.contains("masked") && !v["masked"].is_string()) return false;
    if (v.contains("shown") && !v["shown"].is_string()) return false;
    if (v.contains("hash") && !v["hash"].is_string()) return false;
    if (v.contains("length") && !v["length"].is_number_unsigned()) return false;
    if (v.contains("unread") && !v["unread"].is_string()) return false;
    return true;
}

bool sound_call(const json &c) {
    if (!is_text(c, "entry") || !is_int(c, "result") || !is_int(c, "seq") || !is_int(c, "pid")) return false;
    if (c.contains("library") && !c["library"].is_string()) return false;
    if (c.contains("thread") && !c["thread"].is_number_integer()) return false;
    if (c.contains("duration_us") && !c["duration_us"].is_number_integer()) return false;
    if (!c.contains("words") || !c["words"].is_array()) return false;
    for (const json &w : c["words"])
        if (!w.is_string() || (w != "masked" && (w.get<std::string>().compare(0, 2, "0x") != 0 ||
                                                 w.get<std::string>().size() > 18 || w.get<std::string>().size() < 3 ||
                                                 w.get<std::string>().find_first_not_of("0123456789abcdef", 2) !=
                                                     std::string::npos)))
            return false;
    if (!c.contains("values") || !c["values"].is_array()) return false;
    for (const json &v : c["values"]) {
        if (!v.is_object() || !is_int(v, "word") || v["word"].get<long long>() < 1 ||
            v["word"].get<long long>() > static_cast<long long>(c["words"].size()) || !is_text(v, "kind"))
            return false;
        for (const char *key : {"size", "size_word"})
            if (v.contains(key) && !v[key].is_number_unsigned()) return false;
        for (const char *when : {"before", "after"})
            if (v.contains(when) && !sound_value(v[when])) return false;
    }
    return true;
}

// Reads a recording line by line, in constant memory: each sound line goes
// to `each`; a line of another shape is named on standard error and skipped.
class Reader {
public:
    explicit Reader(const std::string &path, bool quiet = false) : path_(path), in_(path, std::ios::binary), quiet_(quiet) {}
    bool open() const { return static_cast<bool>(in_); }
    bool next(Line &line) {
        std::string text;
        while (std::getline(in_, text)) {
            ++number_;
            if (text.empty()) continue;
            json doc = json::parse(text, nullptr, false);
            if (doc.is_object() && doc.value("recording", std::string()) == "rcwspy" && is_int(doc, "pid")) {
                line = {Line::header, std::move(doc)};
                return true;
            }
            if (!doc.is_discarded() && sound_call(doc)) {
                line = {Line::call, std::move(doc)};
                return true;
            }
            if (!quiet_) std::cerr << "rcwcli: " << path_ << " line " << number_ << ": not a line of the desk recorder; skipped\n";
        }
        return false;
    }

private:
    std::string path_;
    std::ifstream in_;
    long long number_ = 0;
    bool quiet_;
};

std::string shown(const json &value) {
    if (value.is_null()) return "null";
    if (value.contains("masked")) {
        std::string text = "<" + value["masked"].get<std::string>();
        if (value.contains("length")) text += " " + std::to_string(value["length"].get<unsigned long long>());
        if (value.contains("shown")) text += " " + json(value["shown"]).dump(-1, ' ', false, json::error_handler_t::replace);
        if (value.contains("hash")) text += " #" + value["hash"].get<std::string>();
        return text + ">";
    }
    if (value.contains("text")) return json(value["text"]).dump(-1, ' ', false, json::error_handler_t::replace);
    if (value.contains("hex")) return "x:" + value["hex"].get<std::string>();
    if (value.contains("int")) return std::to_string(value["int"].get<long long>());
    if (value.contains("unread")) return "(" + value["unread"].get<std::string>() + ")";
    return "?";
}

// A word as given: small integers in decimal, anything else (an address) in hex.
std::string word_text(const std::string &word) {
    if (word == "masked") return "<masked>";
    unsigned long long value = std::stoull(word, nullptr, 16);
    long long as_int = static_cast<long long>(static_cast<int>(value));
    if (value < 1000000 || (value >= 0xffffffff00000000ull && as_int > -1000000 && as_int < 0) ||
        (value >= 0xffff0000ull && value <= 0xffffffffull && as_int > -1000000 && as_int < 0))
        return std::to_string(value < 1000000 ? static_cast<long long>(value) : as_int);
    return word;
}

void transcript_line(const json &c, std::ostream &out) {
    std::map<long long, const json *> values;
    for (const json &v : c["values"]) values[v["word"].get<long long>()] = &v;
    char head[64];
    std::snprintf(head, sizeof head, "%4lld ", c["seq"].get<long long>());
    out << head << c.value("library", std::string("?")) << " " << c["entry"].get<std::string>() << "(";
    const json &words = c["words"];
    std::string after;
    for (std::size_t i = 0; i < words.size(); ++i) {
        long long word = static_cast<long long>(i + 1);
        auto v = values.find(word);
        if (i) out << ", ";
        const json *value = v != values.end() ? v->second : nullptr;
        if (value != nullptr && value->contains("before") && !value->contains("after"))
            out << shown((*value)["before"]);
        else
            out << word_text(words[i].get<std::string>());
        if (value != nullptr && value->contains("after")) {
            after += "; " + std::to_string(word) + ": ";
            if (value->contains("before")) after += shown((*value)["before"]) + " -> ";
            after += shown((*value)["after"]);
        }
    }
    out << ") = " << c["result"].get<long long>() << after << "  [pid " << c["pid"].get<long long>();
    if (c.contains("thread")) out << ", thread " << c["thread"].get<long long>();
    if (c.contains("duration_us")) out << ", " << c["duration_us"].get<long long>() << " us";
    out << "]\n";
}

int transcript(const std::string &path, std::ostream &out) {
    Reader in(path);
    if (!in.open()) {
        std::cerr << "rcwcli: " << path << ": cannot be read\n";
        return 1;
    }
    for (Line line; in.next(line);) {
        if (line.what == Line::call) {
            transcript_line(line.doc, out);
            continue;
        }
        const json &h = line.doc;
        out << "# process " << h["pid"].get<long long>() << ": " << h.value("program", std::string("?"))
            << ", started " << h.value("start", std::string("?")) << ", " << h.value("mode", std::string("?"))
            << " recording, library " << h.value("library_version", std::string("?")) << "\n";
    }
    return 0;
}

// One recorded call as a replayed answer: what the backend changed (masked
// values left out), and the clear inputs, which the replay compares.
ordered answer_of(const json &c, int &masked) {
    ordered answer = {{"result", c["result"]}};
    ordered outputs = ordered::array(), inputs = ordered::array();
    for (const json &v : c["values"]) {
        if (v.contains("before") && v["before"].is_object()) {
            const json &before = v["before"];
            if (v["kind"] == "text" && before.contains("text") && !before.contains("unterminated"))
                inputs.push_back({{"word", v["word"]}, {"text", before["text"]}});
            else if (v["kind"] == "integer" && before.contains("int"))
                inputs.push_back({{"word", v["word"]}, {"value", before["int"]}});
        }
        if (!v.contains("after") || !v["after"].is_object()) continue;
        const json &after = v["after"];
        if (after.contains("masked") || after.contains("unread")) {
            ++masked;
            continue;
        }
        if (after.contains("text") && after.contains("unterminated")) continue;
        ordered o = {{"word", v["word"]}};
        for (const char *form : {"text", "hex", "int"})
            if (after.contains(form)) o[form] = after[form];
        if (o.size() != 2) continue;
        for (const char *size : {"size", "size_word"})
            if (v.contains(size)) o[size] = v[size];
        outputs.push_back(o);
    }
    if (!outputs.empty()) answer["outputs"] = outputs;
    if (!inputs.empty()) answer["inputs"] = inputs;
    return answer;
}

struct Process {
    std::string program, start, mode;
};

// The processes of a recording, in the order they first appear.
bool processes_of(const std::string &path, std::vector<std::pair<long long, Process>> &found) {
    Reader in(path, true);  // the pass that follows names the lines it skips
    if (!in.open()) return false;
    std::set<long long> seen;
    for (Line line; in.next(line);) {
        long long pid = line.doc["pid"].get<long long>();
        if (!seen.insert(pid).second) continue;
        Process p;
        if (line.what == Line::header)
            p = {line.doc.value("program", std::string()), line.doc.value("start", std::string()),
                 line.doc.value("mode", std::string())};
        found.push_back({pid, p});
    }
    return true;
}

// The scenario of one process: one pass over the log, each entry point's
// answers spilled into a file of their own (unlinked, the user's only), then
// joined; memory stays flat however long the recording.
int scenario_of(const std::string &path, long long pid, std::ostream &out) {
    Reader in(path);
    std::map<std::string, std::FILE *> spill;
    int masked = 0;
    for (Line line; in.next(line);) {
        if (line.what != Line::call || line.doc["pid"].get<long long>() != pid) continue;
        std::FILE *&f = spill[line.doc["entry"].get<std::string>()];
        if (f == nullptr) f = std::tmpfile();
        if (f == nullptr) {
            std::cerr << "rcwcli: no room for a temporary file\n";
            return 1;
        }
        std::string text = answer_of(line.doc, masked).dump(-1, ' ', false, ordered::error_handler_t::replace);
        std::fprintf(f, "%s\n", text.c_str());
    }
    out << "{\n  \"comment\": "
        << json("Replays process " + std::to_string(pid) + " of the desk recording " + path + " (rcwcli spy-scenario).")
               .dump(-1, ' ', false, json::error_handler_t::replace)
        << ",\n  \"replay\": {";
    bool first_entry = true;
    for (auto &[entry, f] : spill) {
        out << (first_entry ? "\n" : ",\n") << "    " << json(entry).dump() << ": [";
        first_entry = false;
        // A temporary folder that filled up leaves a part of the answers.
        if (std::fflush(f) != 0 || std::ferror(f)) {
            std::cerr << "rcwcli: the temporary file of " << entry << "'s answers could not be written whole\n";
            return 1;
        }
        std::rewind(f);
        char chunk[65536];
        bool first = true, line_start = true;
        while (std::fgets(chunk, sizeof chunk, f) != nullptr) {
            std::string piece = chunk;
            bool ends = !piece.empty() && piece.back() == '\n';
            if (ends) piece.pop_back();
            if (line_start) out << (first ? "\n      " : ",\n      ");
            out << piece;
            first = false;
            line_start = ends;
        }
        out << "\n    ]";
        std::fclose(f);
    }
    out << (first_entry ? "}\n}\n" : "\n  }\n}\n");
    out.flush();
    if (!out) {
        std::cerr << "rcwcli: the scenario could not be written whole\n";
        return 1;
    }
    if (masked > 0)
        std::cerr << "rcwcli: " << masked
                  << " masked values are not replayed; record with RCW_SPY_FULL=1 for an exact replay\n";
    return 0;
}

int scenario(const std::vector<std::string> &words, std::ostream &out) {
    std::string path, out_path;
    long long pid = -1;
    for (std::size_t i = 1; i < words.size(); ++i) {
        if ((words[i] == "--pid" || words[i] == "--out") && i + 1 < words.size()) {
            if (words[i] == "--out") {
                out_path = words[++i];
                continue;
            }
            char *end = nullptr;
            pid = std::strtoll(words[++i].c_str(), &end, 10);
            if (*end != '\0' || pid < 0) throw rcwcalls::UsageError{"--pid takes a process id"};
        } else if (path.empty() && words[i].compare(0, 2, "--") != 0) {
            path = words[i];
        } else {
            throw rcwcalls::UsageError{"spy-scenario LOG [--pid PID] [--out FILE]"};
        }
    }
    if (path.empty()) throw rcwcalls::UsageError{"spy-scenario takes the log file"};
    std::vector<std::pair<long long, Process>> processes;
    if (!processes_of(path, processes)) {
        std::cerr << "rcwcli: " << path << ": cannot be read\n";
        return 1;
    }
    if (pid < 0) {
        if (processes.size() > 1) {
            std::cerr << "rcwcli: " << path << " holds " << processes.size()
                      << " processes; choose one with --pid:\n";
            for (const auto &[id, p] : processes)
                std::cerr << "  --pid " << id << "  " << p.program << " " << p.start << " " << p.mode << "\n";
            return 1;
        }
        if (processes.empty()) {
            std::cerr << "rcwcli: " << path << " holds no calls\n";
            return 1;
        }
        pid = processes[0].first;
    } else {
        bool known = false;
        for (const auto &entry : processes) known = known || entry.first == pid;
        if (!known) {
            std::cerr << "rcwcli: " << path << " holds no process " << pid << "\n";
            return 1;
        }
    }
    // A scenario of a full recording holds personal data: the user's only.
    if (!out_path.empty()) {
        std::string why;
        if (!rcw::os::make_private_output(out_path, why)) {
            std::cerr << "rcwcli: " << out_path << ": " << why << "\n";
            return 1;
        }
        std::ofstream file(out_path, std::ios::binary | std::ios::app);
        return scenario_of(path, pid, file);
    }
    if (&out == &std::cout) {
        std::string why;
        if (!rcw::os::make_standard_output_private(why)) {
            std::cerr << "rcwcli: the file standard output goes to " << why << "; give --out FILE\n";
            return 1;
        }
    }
    return scenario_of(path, pid, out);
}

// The comparable part of a call: what went in and what came back, without
// times, processes, threads or addresses.
json essence(const json &c) {
    json e = {{"library", c.value("library", std::string())}, {"entry", c["entry"]}, {"result", c["result"]}};
    json values = json::array();
    for (const json &v : c["values"]) {
        json kept = {{"word", v["word"]}};
        for (const char *key : {"before", "after", "null"})
            if (v.contains(key)) kept[key] = v[key];
        values.push_back(kept);
    }
    e["values"] = values;
    return e;
}

std::string call_name(const json &c) { return c["entry"].get<std::string>(); }

int difference(const std::vector<std::string> &words, std::ostream &out) {
    if (words.size() != 3) throw rcwcalls::UsageError{"spy-diff takes two log files"};
    Reader a(words[1]), b(words[2]);
    for (int i = 1; i <= 2; ++i)
        if (!(i == 1 ? a : b).open()) {
            std::cerr << "rcwcli: " << words[i] << ": cannot be read\n";
            return 2;
        }
    auto next_call = [](Reader &r, Line &line) {
        while (r.next(line))
            if (line.what == Line::call) return true;
        return false;
    };
    long long number = 0, differing = 0;
    Line x, y;
    for (;;) {
        bool has_x = next_call(a, x), has_y = next_call(b, y);
        if (!has_x && !has_y) break;
        ++number;
        if (!has_x || !has_y) {
            const json &c = has_x ? x.doc : y.doc;
            out << "call " << number << ": only in " << (has_x ? words[1] : words[2]) << ": " << call_name(c) << " = "
                << c["result"].get<long long>() << "\n";
            ++differing;
            continue;
        }
        json ex = essence(x.doc), ey = essence(y.doc);
        if (ex == ey) continue;
        ++differing;
        out << "call " << number << ": ";
        if (ex["entry"] != ey["entry"]) {
            out << call_name(x.doc) << " -> " << call_name(y.doc) << "\n";
            continue;
        }
        out << call_name(x.doc);
        if (ex["result"] != ey["result"]) out << ": result " << ex["result"].dump() << " -> " << ey["result"].dump();
        std::map<long long, json> vx, vy;
        for (const json &v : ex["values"]) vx[v["word"].get<long long>()] = v;
        for (const json &v : ey["values"]) vy[v["word"].get<long long>()] = v;
        std::set<long long> all;
        for (const auto &entry : vx) all.insert(entry.first);
        for (const auto &entry : vy) all.insert(entry.first);
        for (long long w : all) {
            for (const char *when : {"before", "after"}) {
                const json none;
                const json &p = vx.count(w) && vx[w].contains(when) ? vx[w][when] : none;
                const json &q = vy.count(w) && vy[w].contains(when) ? vy[w][when] : none;
                if (p != q)
                    out << "; word " << w << " " << when << ": " << (p.is_null() ? "-" : shown(p)) << " -> "
                        << (q.is_null() ? "-" : shown(q));
            }
        }
        out << "\n";
    }
    out << (differing == 0 ? "the recordings agree call for call (" : "") ;
    if (differing == 0) out << number << " calls)\n";
    else out << differing << " of " << number << " calls differ\n";
    return differing == 0 ? 0 : 1;
}

}  // namespace

int spy_command(const std::vector<std::string> &words, std::ostream &out) {
    if (words[0] == "spy-diff") return difference(words, out);
    if (words[0] == "spy-scenario") return scenario(words, out);
    if (words.size() != 2) throw rcwcalls::UsageError{words[0] + " takes the log file"};
    return transcript(words[1], out);
}

}  // namespace rcwcli
