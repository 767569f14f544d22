// The request vocabulary of rcwd, shared by HTTP and WebSocket: what a request
// may hold, the checks it passes before anything runs, and the replies.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "errors.h"

namespace rcwd {

// The limits a request is held to.
struct RequestLimits {
    static constexpr std::size_t body_max = 64 * 1024;     // bytes of a body or message
    static constexpr long long buffer_max = 65536;          // largest b:N
    static constexpr std::size_t buffers_total_max = 1 << 20;  // bytes of all b:N of a request
    static constexpr std::size_t calls_max = 32;
    static constexpr std::size_t args_max = 64;
    static constexpr int nesting_max = 8;                    // JSON depth
};

// An error reply: its code (errors.h) and a readable message; for
// bad_arguments the parameter at fault and the rule ({"param", "position",
// "rule"}), where one is.
struct Failure {
    Error code;
    std::string message;
    nlohmann::json details = nullptr;
};

// A checked call request: the client's id and the calls as the worker takes
// them, [{"export", "args" | "params", "continue"?}, ...].
struct CallRequest {
    nlohmann::json id;  // null when the request has none, or could not be read
    bool sequence = false;
    nlohmann::json calls = nlohmann::json::array();
    std::string idempotency_key;  // "" when none
};

// Reads and checks a request; false with the failure when it may not run.
// Checks the export names and arguments against the contract, as the worker
// does, without the library.
bool read_request(std::string_view body, CallRequest &out, Failure &failure);

// The reply to a request: the worker's per-call objects with the id.
nlohmann::json reply(const CallRequest &request, const nlohmann::json &results);
nlohmann::json error_reply(const nlohmann::json &id, const Failure &failure);

// Export names and return codes of a reply, for the log ("a,b" and "0,-1").
void summary(const nlohmann::json &reply, std::string &exports, std::string &returns);

}  // namespace rcwd
