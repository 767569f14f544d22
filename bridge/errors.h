// rcwd's error codes, written once: the code, its HTTP status and when it is
// given. The enum and the status below come from this list; the table in
// docs/bridge.md ("Errors") and RcwErrorCode in bridge/web/rcw.d.ts are
// written from it by `cmake -DWRITE=ON -P bridge/error_list.cmake`, and the
// test rcwd_error_list fails when they differ from it. One row per line.
#pragma once

#include <string_view>

// clang-format off
#define RCWD_ERRORS(X) \
    X(bad_request, 400, "not JSON, nested deeper than 8, not an object, an unknown key, neither or both of `export` and `calls`, `args` not a list of texts, a binary WebSocket message") \
    X(unknown_export, 404, "no export of that name (or the loaded library lacks it)") \
    X(bad_arguments, 400, "an argument the desk contract refuses, by place or by name (see Calls by place); the error names `param`, `position` and `rule`; buffers at most 65536 bytes") \
    X(too_large, 413, "a body or message beyond 64 KiB, more than 32 calls, more than 64 arguments in a call, buffers of more than 1 MiB in one request") \
    X(busy, 503, "no place for this connection (see Limits); a 9th unanswered request on one WebSocket; `rcwd` stopping") \
    X(worker_failed, 502, "the worker died during the request, sent something that is no reply, or could not start; see Two processes") \
    X(deadline, 504, "the request ran past the deadline; see Two processes") \
    X(outcome_unknown, 502, "a payment export was running when its worker died or passed the deadline: whether it was paid is unknown (see Payments)") \
    X(skipped, 424, "in a sequence's `calls`: this call did not run, because an earlier one failed or its worker ended") \
    X(forbidden, 403, "the caller may not call, or not this export (see Who may call)") \
    X(withdrawn, 409, "the page withdrew the request (a `withdraw` message over WebSocket) before it ran") \
    X(not_found, 404, "another path") \
    X(bad_method, 405, "another method on a known path")
// clang-format on

namespace rcwd {

enum class Error {
#define RCWD_ERROR_ENUM(code, status, meaning) code,
    RCWD_ERRORS(RCWD_ERROR_ENUM)
#undef RCWD_ERROR_ENUM
};

// The code as it travels ("bad_request").
constexpr std::string_view name_of(Error error) {
    switch (error) {
#define RCWD_ERROR_NAME(code, status, meaning) \
    case Error::code:                          \
        return #code;
        RCWD_ERRORS(RCWD_ERROR_NAME)
#undef RCWD_ERROR_NAME
    }
    return "";
}

// The HTTP status of a reply that carries the error.
constexpr unsigned status_of(Error error) {
    switch (error) {
#define RCWD_ERROR_STATUS(code, status, meaning) \
    case Error::code:                            \
        return status;
        RCWD_ERRORS(RCWD_ERROR_STATUS)
#undef RCWD_ERROR_STATUS
    }
    return 500;
}

// The error a code names; false when the list has no such code.
constexpr bool error_named(std::string_view name, Error &error) {
#define RCWD_ERROR_FIND(code, status, meaning) \
    if (name == #code) {                       \
        error = Error::code;                   \
        return true;                           \
    }
    RCWD_ERRORS(RCWD_ERROR_FIND)
#undef RCWD_ERROR_FIND
    return false;
}

}  // namespace rcwd
