#include "call.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "session.h"

namespace rcwcalls {
namespace {

constexpr std::size_t MESSAGE_BUFFER = 1024;

bool parse_number(const std::string &text, long long &out) {
    if (text.empty()) return false;
    char *end = nullptr;
    errno = 0;
    out = std::strtoll(text.c_str(), &end, 0);
    return errno == 0 && *end == '\0';
}

std::string hex(const char *data, std::size_t n) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char b = static_cast<unsigned char>(data[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::vector<char> terminated(const std::string &text) {
    std::vector<char> bytes(text.begin(), text.end());
    bytes.push_back('\0');
    return bytes;
}

Argument parse_argument(const std::string &spec, std::size_t position, const Limits &limits) {
    auto bad = [&](const std::string &why) {
        return UsageError{"argument " + std::to_string(position) + " \"" + spec + "\": " + why};
    };
    Argument a;
    a.spec = spec;
    if (spec == "m") {
        a.kind = 'm';
        a.bytes.assign(MESSAGE_BUFFER, '\0');
        return a;
    }
    if (spec.size() < 2 || spec[1] != ':') throw bad("expected s:TEXT, x:HEX, i:N, b:N, m, m:TEXT or p:N");
    a.kind = spec[0];
    std::string value = spec.substr(2);
    bool ok = true;
    switch (a.kind) {
    case 's':
        a.bytes = terminated(to_desk(value, ok));
        if (!ok) throw bad("the text has a character that code page 936 cannot hold");
        break;
    case 'm': {
        std::string text = to_desk(value, ok);
        if (!ok) throw bad("the text has a character that code page 936 cannot hold");
        if (text.size() >= MESSAGE_BUFFER) throw bad("longer than the message buffer");
        a.bytes.assign(MESSAGE_BUFFER, '\0');
        std::memcpy(a.bytes.data(), text.data(), text.size());
        break;
    }
    case 'x':
        if (value.size() % 2 != 0 || value.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            throw bad("expected an even number of hex digits");
        for (std::size_t i = 0; i < value.size(); i += 2)
            a.bytes.push_back(static_cast<char>(std::strtol(value.substr(i, 2).c_str(), nullptr, 16)));
        if (a.bytes.empty()) a.bytes.push_back('\0');
        break;
    case 'i':
        if (!parse_number(value, a.number) || a.number < INT32_MIN || a.number > UINT32_MAX)
            throw bad("expected a 32-bit integer");
        break;
    case 'b': {
        long long size = 0;
        if (!parse_number(value, size) || size < 1 || size > limits.buffer_max)
            throw bad("expected a buffer size from 1 to " + std::to_string(limits.buffer_max));
        a.bytes.assign(static_cast<std::size_t>(size), '\0');
        break;
    }
    case 'p': {
        long long n = 0;
        if (!parse_number(value, n) || n < INT32_MIN || n > INT32_MAX) throw bad("expected a 32-bit integer");
        a.cell = static_cast<int>(n);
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
    case 'i':
        // 0xFFFFFFFF reads as -1: a 32-bit value, widened with its sign.
        return static_cast<rcw_word>(static_cast<std::int32_t>(static_cast<std::uint32_t>(number)));
    case 'p':
        return reinterpret_cast<rcw_word>(&cell);
    default:
        return reinterpret_cast<rcw_word>(bytes.data());
    }
}

Invocation prepare(const std::string &name, const std::vector<std::string> &specs, const Limits &limits) {
    Invocation call;
    call.target = find_export(name);
    if (call.target == nullptr) throw UsageError{"no export named \"" + name + "\" (rcwcli list shows them)"};
    const Export &e = *call.target;
    if (specs.size() != e.kinds.size())
        throw UsageError{name + " takes " + std::to_string(e.kinds.size()) + " arguments, " +
                         std::to_string(specs.size()) + " given: " + name + e.params};
    for (std::size_t i = 0; i < specs.size(); ++i) {
        Argument a = parse_argument(specs[i], i + 1, limits);
        std::string param = "parameter " + std::to_string(i + 1) + " (" + e.param_names[i] + ")";
        if (e.kinds[i] == ParamKind::Integer && a.kind != 'i')
            throw UsageError{param + " is an integer: give i:N, not \"" + a.spec + "\""};
        if (e.kinds[i] == ParamKind::Pointer && a.kind == 'i' && a.number != 0)
            throw UsageError{param + " is a pointer: give s:, x:, b:, m or p:, or i:0 for none"};
        call.args.push_back(std::move(a));
    }
    return call;
}

void run(Invocation &call, void *address) {
    std::vector<rcw_word> words;
    for (Argument &a : call.args) words.push_back(a.word());
    call.result = call.target->invoke(address, words);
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
    bool ok = false;
    std::string text = from_desk(std::string(data, end), ok);
    if (ok && !control && (message || clean_tail)) return {true, text};
    std::size_t used = size;
    while (used > 0 && data[used - 1] == '\0') --used;
    return {false, hex(data, used)};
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

}  // namespace

std::string describe(const Invocation &call) {
    std::string out = std::string(call.target->name) + " returned " + std::to_string(call.result) + "\n";
    for (std::size_t i = 0; i < call.args.size(); ++i) {
        const Argument &a = call.args[i];
        if (!a.shown()) continue;
        out += "  " + std::to_string(i + 1) + " " + call.target->param_names[i] + ": ";
        if (a.kind == 'p') {
            out += std::to_string(a.cell) + "\n";
            continue;
        }
        Shown s = show_buffer(a.bytes, a.kind == 'm');
        out += (s.text ? in_quotes(s.value) : "hex " + s.value) + "\n";
    }
    return out;
}

nlohmann::json as_json(const Invocation &call) {
    nlohmann::json outputs = nlohmann::json::array();
    nlohmann::json message = nullptr;
    for (std::size_t i = 0; i < call.args.size(); ++i) {
        const Argument &a = call.args[i];
        if (!a.shown()) continue;
        nlohmann::json o = {{"arg", i + 1}, {"name", call.target->param_names[i]}};
        if (a.kind == 'p') {
            o["kind"] = "int";
            o["value"] = a.cell;
        } else {
            o["kind"] = a.kind == 'm' ? "message" : "buffer";
            o["size"] = a.bytes.size();
            Shown s = show_buffer(a.bytes, a.kind == 'm');
            o[s.text ? "text" : "hex"] = s.value;
            if (a.kind == 'm' && message.is_null()) message = s.text ? s.value : "hex " + s.value;
        }
        outputs.push_back(o);
    }
    return {{"export", call.target->name}, {"return", call.result}, {"message", message}, {"outputs", outputs}};
}

}  // namespace rcwcalls
