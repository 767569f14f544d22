// rcwcli: a command-line host of the library.
//
//   rcwcli [options] list
//   rcwcli [options] describe NAME
//   rcwcli [options] call NAME ARG... [then NAME ARG...]...
//   rcwcli [options] demo
//   rcwcli spy-log LOG | spy-scenario LOG
//   rcwcli --version
//
// Options: --json, --unchecked, and the backend options rcwd shares.
#include <algorithm>
#include <cctype>
#include <iostream>
#include <string>
#include <vector>

#include "call.h"
#include "contract_in_use.h"
#include "demo.h"
#include "exports.h"
#include "loaded_library.h"
#include "platform/os.h"
#include "spy_log.h"

using namespace rcwcalls;
using rcwcli::demo;

namespace {

const std::string usage = std::string(
    "usage: rcwcli [options] list\n"
    "       rcwcli [options] describe NAME\n"
    "       rcwcli [options] call NAME ARG... [then NAME ARG...]...\n"
    "       rcwcli [options] call NAME PARAM=VALUE... [then ...]...\n"
    "       rcwcli [options] demo\n"
    "       rcwcli spy-log LOG          a desk recording (docs/spy.md) as a transcript\n"
    "       rcwcli spy-scenario LOG     a desk recording as a scenario that replays it\n"
    "       rcwcli --version\n"
    "arguments: s:TEXT  x:HEX  i:N  b:SIZE  m  m:TEXT  p:N, one per parameter; or the\n"
    "           parameters by name (rcwcli describe NAME shows them), outputs need none\n"
    "options:   --json  --unchecked (positional arguments by the C types alone)\n"
    "           ") + backend_usage + "\n";

struct CommandLine {
    BackendOptions options;
    bool json = false;
    bool unchecked = false;
    std::vector<std::string> words;  // the command and its arguments
};

CommandLine parse(int argc, char **argv) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i], missing;
        if (take_backend_option(argc, argv, i, line.options, missing)) {
            if (!missing.empty()) throw UsageError{missing};
        } else if (a == "--json")
            line.json = true;
        else if (a == "--unchecked")
            line.unchecked = true;
        else if (a == "--help" || a == "-h")
            throw UsageError{""};
        else if (a.size() > 2 && a.compare(0, 2, "--") == 0)
            throw UsageError{"unknown option " + a};
        else
            line.words.push_back(a);
    }
    if (line.words.empty()) throw UsageError{"no command"};
    return line;
}

int list(bool json) {
    if (json) {
        std::cout << exports_json().dump() << "\n";
    } else {
        for (const Export &e : exports()) std::cout << e.name << e.params << "\n";
    }
    return 0;
}

// NAME=VALUE, NAME a parameter's name (a positional argument has a colon
// before any "=", or is "m").
bool is_named(const std::string &word) {
    std::size_t eq = word.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    for (std::size_t i = 0; i < eq; ++i)
        if (!std::isalnum(static_cast<unsigned char>(word[i])) && word[i] != '_') return false;
    return true;
}

Invocation one_call(const CommandLine &line, const std::string &name, const std::vector<std::string> &words) {
    if (line.unchecked) return prepare_unchecked(name, words);
    std::size_t named = std::count_if(words.begin(), words.end(), is_named);
    const rcwcontract::Function *f = contract().find_export(name);
    bool by_name = named > 0 || (words.empty() && f != nullptr && !f->params.empty());
    if (!by_name) return prepare(name, words);
    if (named != words.size()) throw UsageError{name + ": give every argument by name (NAME=VALUE) or none"};
    nlohmann::json params = nlohmann::json::object();
    for (const std::string &w : words) {
        std::size_t eq = w.find('=');
        if (params.contains(w.substr(0, eq))) throw UsageError{name + ": " + w.substr(0, eq) + " given twice"};
        params[w.substr(0, eq)] = w.substr(eq + 1);
    }
    return prepare_named(name, params);
}

// The calls of `call`, split at each "then"; all are checked before any runs.
std::vector<Invocation> calls_in(const CommandLine &line) {
    const std::vector<std::string> &words = line.words;
    std::vector<Invocation> calls;
    std::size_t i = 1;
    while (true) {
        if (i >= words.size()) throw UsageError{"call: no export named"};
        std::string name = words[i++];
        std::vector<std::string> specs;
        while (i < words.size() && words[i] != "then") specs.push_back(words[i++]);
        calls.push_back(one_call(line, name, specs));
        if (i >= words.size()) return calls;
        ++i;  // "then"
    }
}

// `describe NAME`: the export as the contract gives it.
int describe_export(const CommandLine &line) {
    if (line.words.size() != 2) throw UsageError{"describe takes the name of one export"};
    const std::string &name = line.words[1];
    const rcwcontract::Function *f = contract().find_export(name);
    if (f == nullptr) throw UsageError{"no export named \"" + name + "\" (rcwcli list shows them)"};
    if (line.json) {
        for (const nlohmann::json &e : contract().document["exports"])
            if (e.value("name", "") == name) std::cout << e.dump(2) << "\n";
        return 0;
    }
    static const char *const kinds[] = {"integer", "text", "bytes", "message", "int_pointer", "size", "ignored"};
    static const char *const directions[] = {"in", "out", "inout"};
    std::cout << f->name << ": " << f->summary << "\n";
    std::string effects;
    for (const std::string &e : f->effects) effects += (effects.empty() ? "" : ", ") + e;
    std::cout << "effects: " << effects << "\nparameters:\n";
    for (std::size_t i = 0; i < f->params.size(); ++i) {
        const rcwcontract::Param &p = f->params[i];
        std::cout << "  " << i + 1 << " " << p.name << ": " << directions[static_cast<int>(p.direction)] << " "
                  << kinds[static_cast<int>(p.kind)];
        if (p.size.rule == rcwcontract::Size::Rule::fixed) std::cout << ", exactly " << p.size.bytes << " bytes";
        if (p.size.rule == rcwcontract::Size::Rule::at_least) std::cout << ", at least " << p.size.bytes << " bytes";
        if (p.size.rule == rcwcontract::Size::Rule::param) std::cout << ", sized by " << f->params[p.size.param].name;
        if (p.kind == rcwcontract::Kind::size && p.of >= 0) std::cout << " of " << f->params[p.of].name;
        if (p.range) std::cout << ", " << p.range->first << " to " << p.range->second;
        if (!p.personal.empty()) std::cout << ", personal: " << p.personal;
        std::cout << "  (" << p.c_type << " " << p.c_name << ")\n";
    }
    std::cout << "returns:\n";
    for (const rcwcontract::ReturnCode &r : f->returns)
        std::cout << "  " << (r.code ? std::to_string(*r.code) : std::string("otherwise")) << " "
                  << (r.ok ? "ok" : "failed") << ": " << r.meaning << "\n";
    return 0;
}

int call(const CommandLine &line) {
    std::vector<Invocation> calls = calls_in(line);
    LoadedLibrary library;
    std::string error;
    if (!library.open(line.options, error)) {
        std::cerr << "rcwcli: " << error << "\n";
        return 1;
    }
    nlohmann::json results = nlohmann::json::array();
    for (Invocation &c : calls) {
        void *address = library.address(c.target->name);
        if (address == nullptr) {
            std::cerr << "rcwcli: the library does not export " << c.target->name << "\n";
            return 1;
        }
        run(c, address);
        if (line.json)
            results.push_back(as_json(c));
        else
            std::cout << describe(c);
    }
    if (line.json) std::cout << (calls.size() == 1 ? results[0] : nlohmann::json{{"calls", results}}).dump() << "\n";
    return 0;
}

int run_demo(const CommandLine &line) {
    if (line.words.size() != 1) throw UsageError{"demo takes no arguments"};
    LoadedLibrary library;
    std::string error;
    if (!library.open(line.options, error)) {
        std::cerr << "rcwcli: " << error << "\n";
        return 1;
    }
    return demo(library, std::cout);
}

}  // namespace

int main(int argc, char **argv) {
    rcw::os::use_utf8_console();
    // The version the packages carry.
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::cout << "rcwcli " RCWCLI_VERSION "\n";
        return 0;
    }
    try {
        CommandLine line = parse(argc, argv);
        std::string error;
        if (!use_contract(line.options.contract, error)) {
            std::cerr << "rcwcli: " << error << "\n";
            return 2;
        }
        const std::string &command = line.words[0];
        if (command == "list") {
            if (line.words.size() != 1) throw UsageError{"list takes no arguments"};
            return list(line.json);
        }
        if (command == "call") return call(line);
        if (command == "describe") return describe_export(line);
        if (command == "demo") return run_demo(line);
        if (command == "spy-log" || command == "spy-scenario") return rcwcli::spy_command(line.words, std::cout);
        throw UsageError{"unknown command \"" + command + "\""};
    } catch (const UsageError &e) {
        if (e.what.empty()) {
            std::cout << usage;
            return 0;
        }
        std::cerr << "rcwcli: " << e.what << " (rcwcli --help shows the usage)\n";
        return 2;
    }
}
