// rcwd's settings: the command line, and the JSON file of --config.
#pragma once

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "loaded_library.h"

namespace rcwd {

// An allowlisted origin and what its pages may call.
struct AllowedOrigin {
    std::string origin;                // normalised: scheme://host[:port]
    bool all_exports = true;
    std::set<std::string> exports;     // when not all
    bool payment = true;               // may call payment exports
    bool may_call(const std::string &name, bool is_payment) const {
        return (all_exports || exports.count(name) > 0) && (payment || !is_payment);
    }
};

struct Settings {
    unsigned short port = 17455;                 // 0: any free port
    std::chrono::milliseconds deadline{120000};  // per request
    std::chrono::milliseconds idle{60000};      // a connection without a request
    std::vector<AllowedOrigin> origins;
    rcwcalls::BackendOptions backends;           // as rcwcli's
    bool worker = false;                         // run as the worker
};

// A usage error ("" for --help).
struct SettingsError {
    std::string what;
};

Settings read_settings(int argc, char **argv);

// Warnings about the settings, one line each (origins a page should not have).
std::vector<std::string> warnings(const Settings &settings);

// The worker's command line for these settings.
std::vector<std::string> worker_arguments(const Settings &settings);

extern const char usage[];

}  // namespace rcwd
