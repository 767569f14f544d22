#include "settings.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "gate.h"
#include "platform/os.h"

namespace rcwd {

const char usage[] =
    "usage: rcwd [--port N] [--deadline SECONDS] [--idle SECONDS] [--allow-origin ORIGIN[,ORIGIN...]]...\n"
    "            [--config FILE] [--system | --sim FOLDER] [--library FILE] [--scenario FILE] [--contract FILE]\n"
    "       rcwd --version\n"
    "Serves the library's exports on 127.0.0.1 and ::1 over HTTP and WebSocket (docs/bridge.md).\n";

namespace {

unsigned short port_from(long long n) {
    if (n < 0 || n > 65535) throw SettingsError{"the port is a number from 0 to 65535"};
    return static_cast<unsigned short>(n);
}

std::chrono::milliseconds deadline_from(double seconds) {
    if (!(seconds > 0 && seconds <= 86400)) throw SettingsError{"the deadline is from 0 to 86400 seconds"};
    return std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000)));
}

std::string normal(const std::string &origin) {
    std::string n = Gate::normal_origin(origin);
    if (n.empty())
        throw SettingsError{"\"" + origin + "\" is no origin to allow: give scheme://host[:port] without a path, "
                            "e.g. https://his.example"};
    return n;
}

// An origin given twice (a plain --allow-origin beside IT's narrowed entry,
// say) keeps only what both entries allow: a narrowing is never widened.
void allow(Settings &s, AllowedOrigin rights) {
    for (AllowedOrigin &known : s.origins)
        if (known.origin == rights.origin) {
            known.payment = known.payment && rights.payment;
            if (known.all_exports) {
                known.all_exports = rights.all_exports;
                known.exports = std::move(rights.exports);
            } else if (!rights.all_exports) {
                std::set<std::string> both;
                for (const std::string &name : known.exports)
                    if (rights.exports.count(name) > 0) both.insert(name);
                known.exports = std::move(both);
            }
            return;
        }
    s.origins.push_back(std::move(rights));
}

// "https://his.example", or {"origin", "exports": [...] | "all", "payment": bool}.
AllowedOrigin rights_from(const nlohmann::json &entry, const std::string &path) {
    AllowedOrigin rights;
    if (entry.is_string()) {
        rights.origin = normal(entry.get<std::string>());
        return rights;
    }
    if (!entry.is_object() || !entry.contains("origin"))
        throw SettingsError{path + ": each of allow_origins is an origin or {\"origin\", \"exports\", \"payment\"}"};
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        const nlohmann::json &v = it.value();
        if (it.key() == "origin") {
            rights.origin = normal(v.get<std::string>());
        } else if (it.key() == "exports") {
            if (v.is_string() && v == "all") continue;
            rights.all_exports = false;
            for (const auto &name : v) rights.exports.insert(name.get<std::string>());
        } else if (it.key() == "payment") {
            rights.payment = v.get<bool>();
        } else {
            throw SettingsError{path + ": unknown key \"" + it.key() + "\" in allow_origins"};
        }
    }
    return rights;
}

std::chrono::milliseconds idle_from(double seconds) {
    if (!(seconds >= 1 && seconds <= 86400)) throw SettingsError{"the idle time is from 1 to 86400 seconds"};
    return std::chrono::milliseconds(static_cast<long long>(std::llround(seconds * 1000)));
}

// Several origins in one value, separated by commas or blanks (an origin
// holds neither): what an installer's single property gives.
void allow_list(Settings &s, const std::string &list) {
    int given = 0;
    std::string origin;
    for (char c : list + ",") {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!origin.empty()) {
                AllowedOrigin rights;
                rights.origin = normal(origin);
                allow(s, rights);
                ++given;
            }
            origin.clear();
        } else {
            origin += c;
        }
    }
    if (given == 0) throw SettingsError{"--allow-origin needs an origin"};
}

void read_config(Settings &s, const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw SettingsError{path + ": cannot be read"};
    std::stringstream text;
    text << in.rdbuf();
    nlohmann::json doc = nlohmann::json::parse(text.str(), nullptr, false);
    if (!doc.is_object()) throw SettingsError{path + ": not a JSON object"};
    try {
        for (auto it = doc.begin(); it != doc.end(); ++it) {
            if (it.key() == "port")
                s.port = port_from(it.value().get<long long>());
            else if (it.key() == "deadline_seconds")
                s.deadline = deadline_from(it.value().get<double>());
            else if (it.key() == "idle_seconds")
                s.idle = idle_from(it.value().get<double>());
            else if (it.key() == "allow_origins")
                for (const auto &o : it.value()) allow(s, rights_from(o, path));
            else
                throw SettingsError{path + ": unknown key \"" + it.key() + "\""};
        }
    } catch (const nlohmann::json::exception &) {
        throw SettingsError{path + ": port, deadline_seconds and idle_seconds are numbers; allow_origins a list of "
                                   "origins or {\"origin\", \"exports\": [names] or \"all\", \"payment\": true or false}"};
    }
}

double number(const std::string &text, const std::string &option) {
    char *end = nullptr;
    errno = 0;
    double n = std::strtod(text.c_str(), &end);
    if (text.empty() || errno != 0 || *end != '\0') throw SettingsError{option + " needs a number"};
    return n;
}

}  // namespace

Settings read_settings(int argc, char **argv) {
    Settings s;
    s.backends.host = "rcwd";
    // The options of the command line win over the file's.
    [[maybe_unused]] bool config = false;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--config") {
            read_config(s, argv[i + 1]);
            config = true;
        }
    }
#ifdef _WIN32
    // A desk's settings as IT deploys them: rcwd.json beside rcwd.exe, read
    // when no --config names another file (not by the worker).
    bool worker = false;
    for (int i = 1; i < argc; ++i) worker = worker || std::string(argv[i]) == "--worker";
    if (!config && !worker) {
        std::string beside = rcw::os::executable_folder() + "\\rcwd.json";
        if (std::ifstream(beside).good()) read_config(s, beside);
    }
#endif
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i], missing;
        if (rcwcalls::take_backend_option(argc, argv, i, s.backends, missing)) {
            if (!missing.empty()) throw SettingsError{missing};
            continue;
        }
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw SettingsError{a + " needs a value"};
            return argv[++i];
        };
        if (a == "--port") {
            double n = number(value(), a);
            if (n != std::floor(n)) throw SettingsError{"the port is a whole number"};
            s.port = port_from(static_cast<long long>(n));
        } else if (a == "--deadline") {
            s.deadline = deadline_from(number(value(), a));
        } else if (a == "--allow-origin") {
            allow_list(s, value());  // added to the file's
        } else if (a == "--idle") {
            s.idle = idle_from(number(value(), a));
        } else if (a == "--config") {
            value();
        } else if (a == "--worker") {
            s.worker = true;
        } else if (a == "--help" || a == "-h") {
            throw SettingsError{""};
        } else {
            throw SettingsError{"unknown option " + a};
        }
    }
    return s;
}

std::vector<std::string> warnings(const Settings &s) {
    std::vector<std::string> out;
    for (const AllowedOrigin &o : s.origins) {
        std::string host = o.origin.substr(o.origin.find("://") + 3);
        bool loopback = host.rfind("localhost", 0) == 0 || host.rfind("127.", 0) == 0 || host.rfind("[::1]", 0) == 0;
        if (loopback)
            out.push_back("allowed origin " + o.origin +
                          " is on this machine: any local program that serves a page there may call");
        else if (o.origin.rfind("http://", 0) == 0)
            out.push_back("allowed origin " + o.origin +
                          " is plain http: whoever sits on the network path can put a page there");
    }
    return out;
}

std::vector<std::string> worker_arguments(const Settings &s) {
    std::vector<std::string> args = {"--worker"};
    for (const std::string &a : rcwcalls::backend_arguments(s.backends)) args.push_back(a);
    return args;
}

}  // namespace rcwd
