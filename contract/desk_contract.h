// The desk contract: what every export and backend entry point does with
// each of its parameters (contract/desk-contract.json, docs/contract.md).
//
// builtin() is the copy built into the program; load() reads a site's own
// copy and refuses one that does not describe this library's exports and
// entry points, or whose parts do not fit together. Hosts, rcwd and the
// spies use it; the library itself does not.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace rcwcontract {

enum class Direction { in, out, inout };
enum class Kind { integer, text, bytes, message, int_pointer, size, ignored };

// How large a buffer (text, bytes, message) is: a fixed number of bytes, at
// least that many, or the value of another parameter (its index in params).
// The rule is a scoped enum: its `param` would otherwise clash with the
// member (Size::Rule::param vs size.param).
struct Size {
    enum class Rule { none, fixed, at_least, param } rule = Rule::none;
    std::size_t bytes = 0;
    int param = -1;
};

struct Param {
    std::string name, c_type, c_name;  // "cardNumber", "rcw_word", "dwArg3"
    Direction direction = Direction::in;
    Kind kind = Kind::ignored;
    Size size;
    bool terminator = false;  // text/message: the size holds the NUL too
    int of = -1;              // kind size: index of the buffer it sizes
    std::string encoding, personal;  // "" when none
    std::optional<std::pair<long long, long long>> range;
    std::string meaning;

    bool is_buffer() const { return kind == Kind::text || kind == Kind::bytes || kind == Kind::message; }
};

// One return code, or (no code) what every other code means.
struct ReturnCode {
    std::optional<long long> code;
    bool ok = false;
    std::string meaning;
};

// Exports: the backend entry point their words go to, and for each
// parameter the argument (from 1) that receives it, 0 when none does.
struct Reaches {
    std::string entry_point;
    std::vector<int> arguments;
};

struct Function {
    std::string name, summary;
    std::string convention;  // "stdcall" or "cdecl" (32-bit Windows)
    std::vector<std::string> effects;
    std::optional<Reaches> reaches;  // exports only
    std::vector<Param> params;
    std::vector<ReturnCode> returns;  // the "otherwise" entry last

    bool has_effect(std::string_view effect) const;
    bool ok(long long rc) const;
    const ReturnCode &meaning_of(long long rc) const;
    int index_of(std::string_view param_name) const;  // -1 when none
    int message_index() const;                          // -1 when none
};

struct Contract {
    std::vector<Function> exports, reader_driver, card_service;
    const Function *find_export(std::string_view name) const;
    const Function *find_entry_point(std::string_view name) const;  // either backend
    nlohmann::json document;  // the file as read
    std::string origin;       // where it came from (a path, or "built-in")
};

struct ContractError {
    std::string what;
};

// The copy embedded at build time.
const Contract &builtin();
// Reads a site's copy; throws ContractError naming the file and the fault.
Contract load(const std::string &path);
// The same for a text already read; origin names it in errors.
Contract parse(std::string_view json_text, const std::string &origin);

// Names as the file writes them.
const char *to_string(Direction d);
const char *to_string(Kind k);

}  // namespace rcwcontract
