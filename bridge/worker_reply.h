// The front's reader of what the worker sends. The worker runs vendor code
// and is trusted in nothing: a frame that is not exactly one of these counts
// as the worker's failure, never as a reply.
//   {"library": "bound"} | {"library": "unbound", "message": TEXT}   its first frame
//   {"call": N, "result": CALL}    call N (from 0) of the request in flight has finished
//   {"done": true}                 the request is finished (calls not reported did not run)
//   {"error": {"code", "message"}} the request was refused before anything ran
// CALL is {"export", "return", "ok", "meaning", "message", "outputs", "truncated"?}, or {"export", "error"}
// for a call that did not run.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "protocol.h"

namespace rcwd {

struct WorkerFrame {
    enum Kind { malformed, hello, call_result, done, refusal } kind = malformed;
    bool bound = false;      // hello
    std::string message;     // hello: why the library is not bound; malformed: what was wrong
    nlohmann::json result;   // result
    Failure failure{Error::worker_failed, ""};  // refusal
};

// Reads one frame. `calls` is the request in flight ([{"export", ...}, ...],
// empty while none is) and `finished` how many of its calls were reported.
WorkerFrame read_worker_frame(std::string_view text, bool expect_hello, const nlohmann::json &calls,
                              std::size_t finished);

}  // namespace rcwd
