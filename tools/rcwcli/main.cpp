// rcwcli: a command-line host of the library.
//
//   rcwcli [options] list
//   rcwcli [options] call NAME ARG... [then NAME ARG...]...
//   rcwcli [options] demo
//   rcwcli spy-log LOG | spy-scenario LOG
//   rcwcli --version
//
// Options: --json, --system, --library FILE, --sim FOLDER, --scenario FILE.
#include <iostream>
#include <string>
#include <vector>

#include "call.h"
#include "demo.h"
#include "exports.h"
#include "platform/os.h"
#include "session.h"
#include "spy_log.h"

using namespace rcwcalls;
using rcwcli::demo;

namespace {

const char usage[] =
    "usage: rcwcli [options] list\n"
    "       rcwcli [options] call NAME ARG... [then NAME ARG...]...\n"
    "       rcwcli [options] demo\n"
    "       rcwcli spy-log LOG          a desk recording (docs/spy.md) as a transcript\n"
    "       rcwcli spy-scenario LOG     a desk recording as a scenario that replays it\n"
    "       rcwcli --version\n"
    "arguments: s:TEXT  x:HEX  i:N  b:SIZE  m  m:TEXT  p:N\n"
    "options:   --json  --system  --library FILE  --sim FOLDER  --scenario FILE\n";

struct CommandLine {
    Options options;
    bool json = false;
    std::vector<std::string> words;  // the command and its arguments
};

CommandLine parse(int argc, char **argv) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](std::string &into) {
            if (i + 1 >= argc) throw UsageError{a + " needs a value"};
            into = argv[++i];
        };
        if (a == "--json")
            line.json = true;
        else if (a == "--system")
            line.options.system = true;
        else if (a == "--library")
            value(line.options.library);
        else if (a == "--sim")
            value(line.options.sim);
        else if (a == "--scenario")
            value(line.options.scenario);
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

// The calls of `call`, split at each "then"; all are checked before any runs.
std::vector<Invocation> calls_in(const std::vector<std::string> &words) {
    std::vector<Invocation> calls;
    std::size_t i = 1;
    while (true) {
        if (i >= words.size()) throw UsageError{"call: no export named"};
        std::string name = words[i++];
        std::vector<std::string> specs;
        while (i < words.size() && words[i] != "then") specs.push_back(words[i++]);
        calls.push_back(prepare(name, specs));
        if (i >= words.size()) return calls;
        ++i;  // "then"
    }
}

int call(const CommandLine &line) {
    std::vector<Invocation> calls = calls_in(line.words);
    Session session;
    std::string error;
    if (!session.open(line.options, error)) {
        std::cerr << "rcwcli: " << error << "\n";
        return 1;
    }
    nlohmann::json results = nlohmann::json::array();
    for (Invocation &c : calls) {
        void *address = session.address(c.target->name);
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
    Session session;
    std::string error;
    if (!session.open(line.options, error)) {
        std::cerr << "rcwcli: " << error << "\n";
        return 1;
    }
    return demo(session, std::cout);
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
        const std::string &command = line.words[0];
        if (command == "list") {
            if (line.words.size() != 1) throw UsageError{"list takes no arguments"};
            return list(line.json);
        }
        if (command == "call") return call(line);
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
