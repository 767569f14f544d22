// The library as the hosts load it, beside its backends: by default the
// simulated ones, with --system those the platform's own library search finds.
#pragma once

#include <string>
#include <vector>

namespace rcwcalls {

// The options that choose the library, its backends and the contract; rcwcli
// and rcwd take the same ones.
struct BackendOptions {
    bool system = false;          // use the platform's search for the backends
    std::string host = "rcwcli";  // the program, as the reasons name it
    std::string library;          // the library file; empty: found from the program's place
    std::string sim;              // the simulated backends' folder; empty: found likewise
    std::string scenario;         // sets RCW_SIM_SCENARIO
    std::string contract;         // a site's own contract; empty: RCW_CONTRACT, else the built-in one
};

// "--system --library FILE --sim FOLDER --scenario FILE --contract FILE", for usage lines.
extern const char backend_usage[];

// Takes the backend option at argv[i] and its value, moving i past them.
// False when argv[i] is none of them; a reason in `error` when its value is
// missing.
bool take_backend_option(int argc, char **argv, int &i, BackendOptions &options, std::string &error);

// The options again as a command line (for a process of the same program).
std::vector<std::string> backend_arguments(const BackendOptions &options);

class LoadedLibrary {
public:
    ~LoadedLibrary();
    // Loads the library (after the simulated backends, unless `system`);
    // false with a reason when something cannot be loaded.
    bool open(const BackendOptions &options, std::string &error);
    void *address(const char *name) const;
    const std::string &backends() const { return backends_; }

private:
    void *library_ = nullptr;
    std::vector<void *> preloaded_;
    std::string backends_;  // where the backends come from, for the transcript
};

// Converts text between the console's UTF-8 and the desk's code page 936.
std::string to_desk(const std::string &utf8, bool &ok);
std::string from_desk(const std::string &cp936, bool &ok);

}  // namespace rcwcalls
