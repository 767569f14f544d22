// The library as the hosts load it: by default beside the simulated backends,
// with --system through the platform's own library search.
#pragma once

#include <string>
#include <vector>

namespace rcwcalls {

struct Options {
    bool system = false;   // use the platform's search for the backends
    std::string host = "rcwcli";  // the program, as the reasons name it
    std::string library;   // the library file; empty: found from the program's place
    std::string sim;       // the simulated backends' folder; empty: found likewise
    std::string scenario;  // sets RCW_SIM_SCENARIO
};

class Session {
public:
    ~Session();
    // Loads the library (after the simulated backends, unless --system);
    // false with a reason when something cannot be loaded.
    bool open(const Options &options, std::string &error);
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
