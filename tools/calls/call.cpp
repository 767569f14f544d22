#include "call.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "contract_in_use.h"
#include "cp936.h"
#include "hex.h"

namespace rcwcalls {

using rcwcontract::Direction;
using rcwcontract::Function;
using rcwcontract::Kind;
using rcwcontract::Param;
using rcwcontract::Size;
using nlohmann::json;

namespace {

// A message buffer as rcwcli has always made it; larger where the library
// may write more.
constexpr std::size_t MESSAGE_BUFFER = 1024;
// A named call's buffer whose size the caller left open (neither the
// contract nor a size parameter gives it).
constexpr std::size_t NAMED_BUFFER = 1024;

// Decimal only: an optional minus and digits. Large values saturate, so the
// range check refuses them.
bool decimal(const std::string &text, long long &out) {
    std::size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
    if (i == text.size()) return false;
    long long value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = std::min<long long>(value * 10 + (text[i] - '0'), 1LL << 40);
    }
    out = text[0] == '-' ? -value : value;
    return true;
}

// One check of one call: every refusal names the parameter and the rule.
class Checker {
public:
    Checker(const Function &f, const Limits &limits) : f_(f), limits_(limits) {}

    [[noreturn]] void refuse(std::size_t i, const char *rule, const std::string &why) const {
        const Param &p = f_.params[i];
        throw UsageError{"parameter " + std::to_string(i + 1) + " (" + p.name + ") " + why, p.name,
                         static_cast<int>(i + 1), rule};
    }

    // The contract's range within 32 bits.
    long long integer(std::size_t i, long long n) const {
        const Param &p = f_.params[i];
        long long low = INT32_MIN, high = INT32_MAX;
        if (p.range) low = std::max(low, p.range->first), high = std::min(high, p.range->second);
        if (n < low || n > high)
            refuse(i, "range", "is from " + std::to_string(low) + " to " + std::to_string(high) + ", not " +
                                   std::to_string(n));
        return n;
    }

    // A text in the parameter's encoding, with its terminator; no NUL within.
    std::vector<char> text(std::size_t i, const std::string &utf8) const {
        const Param &p = f_.params[i];
        if (utf8.find('\0') != std::string::npos) refuse(i, "nul_in_text", "is a text: it may not hold a NUL");
        std::string out;
        bool ok = p.encoding == "GB18030" ? gb18030::from_utf8(utf8, out) : cp936::from_utf8(utf8, out);
        if (!ok) refuse(i, "encoding", "has a character that " + (p.encoding.empty() ? "code page 936" : p.encoding) +
                                           " cannot hold (or is not UTF-8)");
        std::vector<char> bytes(out.begin(), out.end());
        bytes.push_back('\0');
        return bytes;
    }

    std::size_t buffer_size(std::size_t i, long long n) const {
        if (n < 1 || n > limits_.buffer_max)
            refuse(i, "buffer_size", "is a buffer of 1 to " + std::to_string(limits_.buffer_max) + " bytes, not " +
                                         std::to_string(n));
        return static_cast<std::size_t>(n);
    }

    // A buffer's size against the contract's fixed or least size.
    void fits_rule(std::size_t i, std::size_t size) const {
        const Param &p = f_.params[i];
        if (p.size.rule == Size::Rule::fixed && p.kind == Kind::bytes && size != p.size.bytes)
            refuse(i, "fixed_size", "takes exactly " + std::to_string(p.size.bytes) + " bytes, not " +
                                        std::to_string(size));
        if ((p.size.rule == Size::Rule::fixed || p.size.rule == Size::Rule::at_least) && size < p.size.bytes)
            refuse(i, p.kind == Kind::message ? "message_size" : "least_size",
                   "takes at least " + std::to_string(p.size.bytes) + " bytes, not " + std::to_string(size));
    }

    // The size a buffer gets when the caller gives none.
    std::size_t default_size(std::size_t i) const {
        const Param &p = f_.params[i];
        std::size_t size = p.kind == Kind::message ? MESSAGE_BUFFER : NAMED_BUFFER;
        if (p.size.rule == Size::Rule::fixed) return p.size.bytes;
        if (p.size.rule == Size::Rule::at_least) return std::max(size, p.size.bytes);
        return size;
    }

    // What the parameter is, for the refusals.
    std::string what(std::size_t i) const {
        const Param &p = f_.params[i];
        switch (p.kind) {
        case Kind::integer: return "is an integer: give i:N";
        case Kind::ignored: return "is not read: give i:0";
        case Kind::size: return "is a size: give i:N";
        case Kind::int_pointer: return "is an integer the call may write: give p:N";
        case Kind::message: return "is a message buffer: give m, m:TEXT or b:N";
        case Kind::text:
            return p.direction == Direction::in ? "is a text: give s:TEXT"
                   : p.direction == Direction::out ? "is a text buffer: give b:N"
                                                   : "is a text buffer: give b:N or s:TEXT";
        case Kind::bytes:
            return p.direction == Direction::in ? "is bytes: give x:HEX"
                   : p.direction == Direction::out ? "is a byte buffer: give b:N"
                                                   : "is a byte buffer: give b:N or x:HEX";
        }
        return "";
    }

    // Sizes: at most their buffer's bytes, and filled in from it when left
    // out. Then every buffer gets at least one byte, so none is handed on
    // as a null pointer.
    void finish(Invocation &call) const {
        for (std::size_t i = 0; i < call.args.size(); ++i) {
            const Param &p = f_.params[i];
            if (p.kind != Kind::size) continue;
            if (p.of < 0 || static_cast<std::size_t>(p.of) >= call.args.size())
                refuse(i, "contract", "sizes no parameter of this export in the contract");
            std::size_t room = call.args[p.of].bytes.size();
            Argument &a = call.args[i];
            if (a.kind == 0) {
                a.kind = 'i';
                a.number = static_cast<long long>(room);
                // An output buffer larger than the device holds asks for all
                // it holds; an input larger than that is refused below.
                if (p.range && a.number > p.range->second && f_.params[p.of].direction == Direction::out)
                    a.number = p.range->second;
            } else if (a.number < 0 || static_cast<unsigned long long>(a.number) > room) {
                refuse(i, "size_exceeds_buffer",
                       "is the size of parameter " + std::to_string(p.of + 1) + " (" + f_.params[p.of].name +
                           "), " + std::to_string(room) + " bytes: " + std::to_string(a.number) + " is more");
            }
            // Within its buffer is not enough: the backend reads the size as
            // the amount of card memory to move.
            integer(i, a.number);
        }
        for (Argument &a : call.args)
            if (a.bytes.empty() && (a.kind == 's' || a.kind == 'x' || a.kind == 'b' || a.kind == 'm'))
                a.bytes.push_back('\0');
    }

private:
    const Function &f_;
    const Limits &limits_;
};

const Function &described(const std::string &name, Invocation &call) {
    call.target = find_export(name);
    if (call.target == nullptr) throw UsageError{"no export named \"" + name + "\" (rcwcli list shows them)"};
    call.function = contract().find_export(name);
    if (call.function == nullptr) throw UsageError{"the contract does not describe " + name};
    return *call.function;
}

// The size a size parameter names for buffer `i`, when the caller gave one.
const json *named_size(const Function &f, std::size_t i, const json &params) {
    const Param &p = f.params[i];
    if (p.size.rule != Size::Rule::param || p.size.param < 0) return nullptr;
    auto it = params.find(f.params[p.size.param].name);
    return it == params.end() ? nullptr : &*it;
}

// A value as the refusals quote it; a text given on the command line need not
// be UTF-8.
std::string written(const json *v) { return v->dump(-1, ' ', false, json::error_handler_t::replace); }

// A named integer: a JSON integer or a text of decimal digits.
bool named_integer(const json &v, long long &n) {
    if (v.is_number_integer()) {
        n = v.is_number_unsigned() ? static_cast<long long>(std::min<std::uint64_t>(v.get<std::uint64_t>(), 1ULL << 40))
                                   : v.get<long long>();
        return true;
    }
    return v.is_string() && decimal(v.get<std::string>(), n);
}

// rcwcli --unchecked: the old reading by the C types.
bool loose_number(const std::string &text, long long &out) {
    if (text.empty()) return false;
    char *end = nullptr;
    errno = 0;
    out = std::strtoll(text.c_str(), &end, 0);
    return errno == 0 && *end == '\0';
}

Argument loose_argument(const std::string &spec, std::size_t position, const Limits &limits) {
    auto bad = [&](const std::string &why) {
        return UsageError{"argument " + std::to_string(position) + " \"" + spec + "\": " + why};
    };
    Argument a;
    a.spec = spec;
    if (spec == "m") {
        a.kind = 'm';
        a.bytes.assign(MESSAGE_BUFFER, '\0');
        a.output = true;
        return a;
    }
    if (spec.size() < 2 || spec[1] != ':') throw bad("expected s:TEXT, x:HEX, i:N, b:N, m, m:TEXT or p:N");
    a.kind = spec[0];
    std::string value = spec.substr(2);
    bool ok = true;
    switch (a.kind) {
    case 's': {
        std::string text;
        ok = gb18030::from_utf8(value, text);
        if (!ok) throw bad("the text is not UTF-8");
        a.bytes.assign(text.begin(), text.end());
        a.bytes.push_back('\0');
        break;
    }
    case 'm': {
        std::string text;
        if (!gb18030::from_utf8(value, text)) throw bad("the text is not UTF-8");
        if (text.size() >= MESSAGE_BUFFER) throw bad("longer than the message buffer");
        a.bytes.assign(MESSAGE_BUFFER, '\0');
        std::memcpy(a.bytes.data(), text.data(), text.size());
        a.output = true;
        break;
    }
    case 'x':
        if (!rcwhex::decode(value, a.bytes)) throw bad("expected an even number of hex digits");
        if (a.bytes.empty()) a.bytes.push_back('\0');
        break;
    case 'i':
        if (!loose_number(value, a.number) || a.number < INT32_MIN || a.number > UINT32_MAX)
            throw bad("expected a 32-bit integer");
        break;
    case 'b': {
        long long size = 0;
        if (!loose_number(value, size) || size < 1 || size > limits.buffer_max)
            throw bad("expected a buffer size from 1 to " + std::to_string(limits.buffer_max));
        a.bytes.assign(static_cast<std::size_t>(size), '\0');
        a.output = true;
        break;
    }
    case 'p': {
        long long n = 0;
        if (!loose_number(value, n) || n < INT32_MIN || n > INT32_MAX) throw bad("expected a 32-bit integer");
        a.cell = static_cast<int>(n);
        a.output = true;
        break;
    }
    default:
        throw bad("unknown kind '" + std::string(1, a.kind) + "'; expected s, x, i, b, m or p");
    }
    return a;
}

}  // namespace

rcw_word Argument::word() {
    switch (kind) {
    case 0:
        return 0;
    case 'i':
        // 0xFFFFFFFF (unchecked calls) reads as -1: a 32-bit value, widened with its sign.
        return static_cast<rcw_word>(static_cast<std::int32_t>(static_cast<std::uint32_t>(number)));
    case 'p':
        return reinterpret_cast<rcw_word>(&cell);
    default:
        return reinterpret_cast<rcw_word>(bytes.data());
    }
}

bool Invocation::ok() const { return function != nullptr && function->ok(result); }

Invocation prepare(const std::string &name, const std::vector<std::string> &specs, const Limits &limits) {
    Invocation call;
    const Function &f = described(name, call);
    if (specs.size() != f.params.size()) {
        std::string names;
        for (const Param &p : f.params) names += (names.empty() ? "" : ", ") + p.name;
        throw UsageError{name + " takes " + std::to_string(f.params.size()) + " arguments, " +
                             std::to_string(specs.size()) + " given: " + name + "(" + names + ")",
                         "", 0, "count"};
    }
    Checker check(f, limits);
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const Param &p = f.params[i];
        const std::string &spec = specs[i];
        Argument a;
        a.param = &p;
        a.spec = spec;
        char form = spec.size() >= 2 && spec[1] == ':' ? spec[0] : spec == "m" ? 'm' : '?';
        std::string value = spec.size() >= 2 ? spec.substr(2) : "";
        auto wrong_form = [&] { check.refuse(i, "form", check.what(i) + ", not \"" + spec + "\""); };
        auto number = [&] {
            long long n = 0;
            if (!decimal(value, n)) check.refuse(i, "decimal", "takes a decimal integer, not \"" + spec + "\"");
            return n;
        };
        switch (p.kind) {
        case Kind::integer:
            if (form != 'i') wrong_form();
            a.kind = 'i';
            a.number = check.integer(i, number());
            break;
        case Kind::ignored:
            if (spec != "i:0") wrong_form();
            a.kind = 0;
            break;
        case Kind::size:
            if (form != 'i') wrong_form();
            a.kind = 'i';
            a.number = number();
            break;
        case Kind::int_pointer:
            if (form != 'p') wrong_form();
            a.kind = 'p';
            a.cell = static_cast<int>(check.integer(i, number()));
            a.output = true;
            break;
        case Kind::message:
            if (form != 'm' && form != 'b') wrong_form();
            a.kind = 'm';
            a.output = true;
            if (form == 'b') {
                a.bytes.assign(check.buffer_size(i, number()), '\0');
            } else {
                a.bytes.assign(check.default_size(i), '\0');
                if (spec.size() > 2) {
                    std::vector<char> text = check.text(i, value);
                    if (text.size() > a.bytes.size()) check.refuse(i, "too_long", "is longer than its buffer");
                    std::copy(text.begin(), text.end(), a.bytes.begin());
                }
            }
            check.fits_rule(i, a.bytes.size());
            break;
        case Kind::text:
        case Kind::bytes: {
            bool in = p.direction != Direction::out, out = p.direction != Direction::in;
            char given = p.kind == Kind::text ? 's' : 'x';
            if (form == 'b' && out) {
                a.bytes.assign(check.buffer_size(i, number()), '\0');
            } else if (form == given && in) {
                if (given == 's') {
                    a.bytes = check.text(i, value);
                } else if (!rcwhex::decode(value, a.bytes)) {
                    check.refuse(i, "hex", "takes an even number of hex digits, not \"" + spec + "\"");
                }
                // The library may read a text's whole fixed area.
                if (p.kind == Kind::text && p.size.rule != Size::Rule::none && p.size.rule != Size::Rule::param &&
                    a.bytes.size() < p.size.bytes)
                    a.bytes.resize(p.size.bytes, '\0');
            } else {
                wrong_form();
            }
            a.kind = form;
            a.output = out;
            check.fits_rule(i, a.bytes.size());
            break;
        }
        }
        call.args.push_back(std::move(a));
    }
    check.finish(call);
    return call;
}

Invocation prepare_named(const std::string &name, const json &params, const Limits &limits) {
    Invocation call;
    call.named = true;
    const Function &f = described(name, call);
    if (!params.is_object()) throw UsageError{"\"params\" must be an object of parameter names", "", 0, "params"};
    for (auto it = params.begin(); it != params.end(); ++it)
        if (f.index_of(it.key()) < 0)
            throw UsageError{name + " has no parameter named \"" + it.key() + "\"", it.key(), 0, "unknown_parameter"};
    Checker check(f, limits);
    for (std::size_t i = 0; i < f.params.size(); ++i) {
        const Param &p = f.params[i];
        auto found = params.find(p.name);
        const json *v = found == params.end() ? nullptr : &*found;
        Argument a;
        a.param = &p;
        auto integer = [&](const char *wanted) {
            long long n = 0;
            if (!named_integer(*v, n)) check.refuse(i, "decimal", std::string("takes ") + wanted + ", not " + written(v));
            return n;
        };
        auto required = [&] {
            if (v == nullptr) check.refuse(i, "missing", "is needed");
        };
        auto output_only = [&] {
            if (v != nullptr) check.refuse(i, "output", "is an output: give nothing");
        };
        // A buffer's size: the contract's, the size parameter's, or the default.
        auto buffer = [&] {
            if (const json *size = named_size(f, i, params))
                return check.buffer_size(i, [&] {
                    long long n = 0;
                    if (!named_integer(*size, n))
                        check.refuse(p.size.param, "decimal", "takes a decimal integer, not " + written(size));
                    return n;
                }());
            return check.default_size(i);
        };
        auto text = [&] {
            if (!v->is_string()) check.refuse(i, "form", "is a text: give a string, not " + written(v));
            return check.text(i, v->get<std::string>());
        };
        switch (p.kind) {
        case Kind::integer:
            required();
            a.kind = 'i';
            a.number = check.integer(i, integer("a decimal integer"));
            break;
        case Kind::ignored:
            if (v != nullptr) check.refuse(i, "ignored", "is not read: give nothing");
            a.kind = 0;
            break;
        case Kind::size:
            if (v != nullptr) {
                a.kind = 'i';
                a.number = integer("a decimal integer");
            }
            break;
        case Kind::int_pointer:
            if (p.direction == Direction::out) output_only();
            a.kind = 'p';
            a.cell = v == nullptr ? 0 : static_cast<int>(check.integer(i, integer("a decimal integer")));
            a.output = p.direction != Direction::in;
            break;
        case Kind::message:
        case Kind::text:
        case Kind::bytes: {
            bool in = p.direction != Direction::out;
            a.output = p.direction != Direction::in;
            a.kind = p.kind == Kind::message ? 'm' : !in ? 'b' : p.kind == Kind::text ? 's' : 'x';
            if (p.direction == Direction::in && p.kind != Kind::message) required();
            if (!in && p.kind != Kind::message) output_only();
            std::vector<char> given;
            if (v != nullptr && p.kind == Kind::bytes) {
                if (!v->is_string() || !rcwhex::decode(v->get<std::string>(), given))
                    check.refuse(i, "hex", "takes a string of hex digits, not " + written(v));
            } else if (v != nullptr) {
                given = text();
            }
            if (p.direction == Direction::in && p.kind != Kind::message) {
                a.bytes = std::move(given);
                if (p.kind == Kind::text && p.size.rule != Size::Rule::none && p.size.rule != Size::Rule::param &&
                    a.bytes.size() < p.size.bytes)
                    a.bytes.resize(p.size.bytes, '\0');
            } else {
                a.bytes.assign(std::max(buffer(), given.size()), '\0');
                if (p.size.rule == Size::Rule::fixed && given.size() > p.size.bytes)
                    check.refuse(i, "too_long", "is longer than its " + std::to_string(p.size.bytes) + " bytes");
                std::copy(given.begin(), given.end(), a.bytes.begin());
            }
            check.fits_rule(i, a.bytes.size());
            break;
        }
        }
        call.args.push_back(std::move(a));
    }
    check.finish(call);
    return call;
}

Invocation prepare_unchecked(const std::string &name, const std::vector<std::string> &specs, const Limits &limits) {
    Invocation call;
    call.target = find_export(name);
    if (call.target == nullptr) throw UsageError{"no export named \"" + name + "\" (rcwcli list shows them)"};
    call.function = contract().find_export(name);
    const Export &e = *call.target;
    if (specs.size() != e.kinds.size())
        throw UsageError{name + " takes " + std::to_string(e.kinds.size()) + " arguments, " +
                         std::to_string(specs.size()) + " given: " + name + e.params};
    for (std::size_t i = 0; i < specs.size(); ++i) call.args.push_back(loose_argument(specs[i], i + 1, limits));
    return call;
}

void run(Invocation &call, void *address) {
    rcw_word words[64];
    std::size_t n = std::min<std::size_t>(call.args.size(), 64);
    for (std::size_t i = 0; i < n; ++i) words[i] = call.args[i].word();
    call.result = call.target->invoke(address, words);
}

bool text_of(const std::vector<char> &bytes, std::string &text, bool &truncated) {
    std::size_t end = std::find(bytes.begin(), bytes.end(), '\0') - bytes.begin();
    truncated = !bytes.empty() && end == bytes.size();
    // A full buffer may end within a character: leave its first bytes out.
    for (std::size_t cut = 0; cut <= (truncated ? std::min<std::size_t>(3, end) : 0); ++cut)
        if (gb18030::to_utf8(std::string(bytes.data(), end - cut), text)) return true;
    return false;
}

Shown show_buffer(const std::vector<char> &bytes, bool message) {
    const char *data = bytes.data();
    std::size_t size = bytes.size();
    std::size_t end = std::find(bytes.begin(), bytes.end(), '\0') - bytes.begin();
    bool clean_tail = true;
    for (std::size_t i = end; i < size; ++i) clean_tail = clean_tail && data[i] == '\0';
    bool control = false;
    for (std::size_t i = 0; i < end; ++i) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        control = control || (c < 0x20 && c != '\n' && c != '\t' && c != '\r') || c == 0x7f;
    }
    std::string text;
    bool ok = gb18030::to_utf8(std::string(data, end), text);
    if (ok && !control && (message || clean_tail)) return {true, text};
    std::size_t used = size;
    while (used > 0 && data[used - 1] == '\0') --used;
    return {false, rcwhex::encode(data, used)};
}

namespace {

std::string in_quotes(const std::string &text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += std::string("\\") + c;
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return out + "\"";
}

std::string name_of(const Invocation &call, std::size_t i) {
    return call.function != nullptr ? call.function->params[i].name : call.target->param_names[i];
}

bool is_bytes(const Argument &a) { return a.param != nullptr && a.param->kind == Kind::bytes; }

// An output of the positional form: text, or hex where it is not text.
Shown shown(const Argument &a) {
    if (is_bytes(a)) return {false, rcwhex::encode(a.bytes.data(), a.bytes.size())};
    return show_buffer(a.bytes, a.kind == 'm');
}

}  // namespace

std::string describe(const Invocation &call) {
    std::string out = std::string(call.target->name) + " returned " + std::to_string(call.result);
    if (call.function != nullptr)
        out += " (" + call.function->meaning_of(call.result).meaning + ")";
    out += "\n";
    for (std::size_t i = 0; i < call.args.size(); ++i) {
        const Argument &a = call.args[i];
        if (!a.output) continue;
        out += "  " + std::to_string(i + 1) + " " + name_of(call, i) + ": ";
        if (a.kind == 'p') {
            out += std::to_string(a.cell) + "\n";
            continue;
        }
        Shown s = shown(a);
        out += (s.text ? in_quotes(s.value) : "hex " + s.value) + "\n";
    }
    return out;
}

json as_json(const Invocation &call) {
    json message = nullptr;
    json outputs = call.named ? json::object() : json::array();
    json truncated = json::object();
    for (std::size_t i = 0; i < call.args.size(); ++i) {
        const Argument &a = call.args[i];
        if (!a.output) continue;
        if (call.named) {
            std::string name = name_of(call, i), text;
            bool cut = false;
            if (a.kind == 'p') {
                outputs[name] = a.cell;
            } else if (is_bytes(a)) {
                outputs[name] = rcwhex::encode(a.bytes.data(), a.bytes.size());
            } else if (text_of(a.bytes, text, cut)) {
                outputs[name] = text;
                if (cut) truncated[name] = true;
            } else {
                outputs[name] = {{"hex", rcwhex::encode(a.bytes.data(), a.bytes.size())}};
            }
            if (a.kind == 'm' && message.is_null()) message = outputs[name].is_string() ? outputs[name] : json("");
            continue;
        }
        json o = {{"arg", i + 1}, {"name", name_of(call, i)}};
        if (a.kind == 'p') {
            o["kind"] = "int";
            o["value"] = a.cell;
        } else {
            o["kind"] = a.kind == 'm' ? "message" : "buffer";
            o["size"] = a.bytes.size();
            Shown s = shown(a);
            o[s.text ? "text" : "hex"] = s.value;
            if (a.kind == 'm' && message.is_null()) message = s.text ? s.value : "hex " + s.value;
        }
        outputs.push_back(o);
    }
    json reply = {{"export", call.target->name}, {"return", call.result}, {"message", message}, {"outputs", outputs}};
    if (call.function != nullptr) {
        reply["ok"] = call.ok();
        reply["meaning"] = call.function->meaning_of(call.result).meaning;
    }
    if (!truncated.empty()) reply["truncated"] = truncated;
    return reply;
}

}  // namespace rcwcalls
