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
    "usage: rcwd [--port N] [--deadline SECONDS] [--allow-origin ORIGIN[,ORIGIN...]]... [--config FILE]\n"
    "            [--system | --sim FOLDER] [--library FILE] [--scenario FILE]\n"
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

void allow(Settings &s, const std::string &origin) {
    std::string normal = Gate::normal_origin(origin);
    if (normal.empty())
        throw SettingsError{"\"" + origin + "\" is no origin to allow: give scheme://host[:port], e.g. https://his.example"};
    s.origins.push_back(normal);
}

// Several origins in one value, separated by commas or blanks (an origin
// holds neither): what an installer's single property gives.
void allow_list(Settings &s, const std::string &list) {
    size_t before = s.origins.size();
    std::string origin;
    for (char c : list + ",") {
        if (c == ',' || c == ' ' || c == '\t') {
            if (!origin.empty()) allow(s, origin);
            origin.clear();
        } else {
            origin += c;
        }
    }
    if (s.origins.size() == before) throw SettingsError{"--allow-origin needs an origin"};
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
            else if (it.key() == "allow_origins")
                for (const auto &o : it.value()) allow(s, o.get<std::string>());
            else
                throw SettingsError{path + ": unknown key \"" + it.key() + "\""};
        }
    } catch (const nlohmann::json::exception &) {
        throw SettingsError{path + ": port is a number, deadline_seconds a number, allow_origins a list of texts"};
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
        std::string a = argv[i];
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
        } else if (a == "--config") {
            value();
        } else if (a == "--system") {
            s.backends.system = true;
        } else if (a == "--library") {
            s.backends.library = value();
        } else if (a == "--sim") {
            s.backends.sim = value();
        } else if (a == "--scenario") {
            s.backends.scenario = value();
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

std::vector<std::string> worker_arguments(const Settings &s) {
    std::vector<std::string> args = {"--worker"};
    if (s.backends.system) args.push_back("--system");
    for (auto [option, value] : {std::pair<const char *, const std::string *>{"--library", &s.backends.library},
                                 {"--sim", &s.backends.sim},
                                 {"--scenario", &s.backends.scenario}})
        if (!value->empty()) args.insert(args.end(), {option, *value});
    return args;
}

}  // namespace rcwd
