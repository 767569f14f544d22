// rcwd's settings: the command line, and the JSON file of --config.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "loaded_library.h"

namespace rcwd {

struct Settings {
    unsigned short port = 17455;                 // 0: any free port
    std::chrono::milliseconds deadline{120000};  // per request
    std::vector<std::string> origins;            // allowlisted, normalised
    rcwcalls::BackendOptions backends;           // as rcwcli's
    bool worker = false;                         // run as the worker
};

// A usage error ("" for --help).
struct SettingsError {
    std::string what;
};

Settings read_settings(int argc, char **argv);

// The worker's command line for these settings.
std::vector<std::string> worker_arguments(const Settings &settings);

extern const char usage[];

}  // namespace rcwd
