// Calls of the exports from typed arguments, and what came back: the one
// vocabulary of rcwcli and rcwd.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "exports.h"

namespace rcwcalls {

// One argument as the command line gives it:
//   s:TEXT  a text (UTF-8 here, code page 936 to the export)
//   x:HEX   bytes
//   i:N     an integer (decimal, or hex with 0x)
//   b:N     an output buffer of N bytes, zero-filled, shown afterwards
//   m       a message buffer (1024 bytes, empty); m:TEXT holds TEXT first
//   p:N     a pointer to a 32-bit integer holding N, shown afterwards
struct Argument {
    char kind = 0;
    std::string spec;
    std::vector<char> bytes;  // s, x, b, m
    long long number = 0;     // i
    int cell = 0;             // p
    rcw_word word();
    bool shown() const { return kind == 'b' || kind == 'm' || kind == 'p'; }
};

// Arguments that do not fit: rcwcli says it and exits with status 2, rcwd
// answers it as bad arguments.
struct UsageError {
    std::string what;
};

// What a caller may ask for; rcwd asks less of a desk than a person at the
// command line may.
struct Limits {
    long long buffer_max = 1 << 20;  // largest b:N
};

// One call to make: the export and its arguments, checked against its
// parameters (throws UsageError).
struct Invocation {
    const Export *target = nullptr;
    std::deque<Argument> args;  // stable addresses while the call runs
    int result = 0;
};

Invocation prepare(const std::string &name, const std::vector<std::string> &specs, const Limits &limits = {});
void run(Invocation &call, void *address);

// The outcome, for people and as one JSON object.
std::string describe(const Invocation &call);
nlohmann::json as_json(const Invocation &call);

// How a buffer reads: text (UTF-8) when it holds code page 936 text and
// nothing behind its terminator, otherwise hex.
struct Shown {
    bool text;
    std::string value;
};
Shown show_buffer(const std::vector<char> &bytes, bool message);

}  // namespace rcwcalls
