// The worker: a process of its own that loads the library with its backends
// and runs the calls the front sends, one request at a time, in order. A
// backend that crashes or hangs takes only this process down.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "loaded_library.h"

namespace rcwd {

// What the worker answers to one request frame ({"calls": [...]}): a frame
// per finished call, then {"done": true}; or {"error": {"code", "message"}}
// when nothing ran (worker_reply.h reads them).
class Worker {
public:
    explicit Worker(const rcwcalls::BackendOptions &options);
    // {"library": "bound"} or {"library": "unbound", "message"}: the first frame.
    nlohmann::json hello() const;
    // `finished` gets each call's frame as it finishes; the request's last
    // frame is returned.
    nlohmann::json serve(const std::string &request, const std::function<void(const nlohmann::json &)> &finished);

private:
    rcwcalls::LoadedLibrary library_;
    bool loaded_ = false;
    std::string problem_;  // why the library could not be loaded
};

// `rcwd --worker ...`: frames on standard input, replies on the standard
// output it had at start; ends when its input ends, unloading the library.
int run_worker(const rcwcalls::BackendOptions &options);

}  // namespace rcwd
