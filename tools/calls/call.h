// Calls of the exports, checked against the desk contract, and what came
// back: the one calling vocabulary of rcwcli and rcwd.
#pragma once

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "desk_contract.h"
#include "exports.h"

namespace rcwcalls {

// One argument of the positional form, one per parameter:
//   s:TEXT  a text (UTF-8 here, GB18030 to the export)
//   x:HEX   bytes
//   i:N     an integer, in decimal
//   b:N     an output buffer of N bytes, zero-filled, shown afterwards
//   m       a message buffer (empty); m:TEXT holds TEXT first
//   p:N     a pointer to a 32-bit integer holding N, shown afterwards
// The contract says which forms a parameter takes. The named form gives a
// JSON object of parameter names instead, and the contract makes the rest.
struct Argument {
    const rcwcontract::Param *param = nullptr;  // null only for unchecked calls
    char kind = 0;                              // s x i b m p, or 0: nothing given (0 handed on)
    std::string spec;                           // as given, for messages
    std::vector<char> bytes;                    // s, x, b, m
    long long number = 0;                       // i
    int cell = 0;                               // p
    bool output = false;                        // shown afterwards
    rcw_word word();
};

// Arguments that do not fit: rcwcli says it and exits with status 2, rcwd
// answers bad_arguments. A refusal by the contract names the parameter (its
// name and position from 1) and the rule it breaks.
struct UsageError {
    UsageError(std::string what_, std::string param_ = "", int position_ = 0, std::string rule_ = "")
        : what(std::move(what_)), param(std::move(param_)), position(position_), rule(std::move(rule_)) {}
    std::string what;
    std::string param;  // "" when no one parameter is at fault
    int position = 0;
    std::string rule;
};

// What a caller may ask for; rcwd asks less of a desk than a person at the
// command line may.
struct Limits {
    long long buffer_max = 1 << 20;  // largest buffer
};

// One call to make: the export, its description and its arguments.
struct Invocation {
    const Export *target = nullptr;
    const rcwcontract::Function *function = nullptr;  // null only for unchecked calls
    bool named = false;
    std::deque<Argument> args;  // stable addresses while the call runs
    int result = 0;
    bool ok() const;  // by the contract's meaning of the result
};

// The positional form, checked against the contract (throws UsageError).
Invocation prepare(const std::string &name, const std::vector<std::string> &specs, const Limits &limits = {});
// The named form: {"region": "350102", ...}; outputs need nothing.
Invocation prepare_named(const std::string &name, const nlohmann::json &params, const Limits &limits = {});
// rcwcli --unchecked: the positional form by the C types alone, for people
// debugging a backend. A number given for a pointer is handed on as one.
Invocation prepare_unchecked(const std::string &name, const std::vector<std::string> &specs,
                             const Limits &limits = {});

void run(Invocation &call, void *address);

// The outcome, for people and as one JSON object: the named form's outputs
// keyed by parameter name, the positional form's as a list by place.
std::string describe(const Invocation &call);
nlohmann::json as_json(const Invocation &call);

// A text buffer as the named form shows it: GB18030 up to the first NUL;
// `truncated` when the buffer was full and had no terminator. False when the
// bytes are not GB18030 text.
bool text_of(const std::vector<char> &bytes, std::string &text, bool &truncated);

// How a buffer of the positional form reads: text (UTF-8) when it holds
// GB18030 text and nothing behind its terminator, otherwise hex.
struct Shown {
    bool text;
    std::string value;
};
Shown show_buffer(const std::vector<char> &bytes, bool message);

}  // namespace rcwcalls
