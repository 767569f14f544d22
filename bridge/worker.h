// The worker: a process of its own that loads the library with its backends
// and runs the calls the front sends, one request at a time, in order. A
// backend that crashes or hangs takes only this process down.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "loaded_library.h"

namespace rcwd {

// What the worker answers to one request frame ({"calls": [...]}):
// {"calls": [per-call objects]} or {"error": {"code", "message"}}.
class Worker {
public:
    explicit Worker(const rcwcalls::BackendOptions &options);
    // {"library": "bound"} or {"library": "unbound", "message"}: the first frame.
    nlohmann::json hello() const;
    nlohmann::json serve(const std::string &request);

private:
    rcwcalls::LoadedLibrary library_;
    bool loaded_ = false;
    std::string problem_;  // why the library could not be loaded
};

// `rcwd --worker ...`: frames on standard input, replies on the standard
// output it had at start; ends when its input ends, unloading the library.
int run_worker(const rcwcalls::BackendOptions &options);

}  // namespace rcwd
