// libFuzzer over what a page or program sends rcwd: the request parser and
// the contract check of named and positional calls. Beyond crashes and
// sanitizer faults it stops on a broken promise: an accepted request the
// worker would refuse, one beyond the limits, an error without its status, a
// reply that cannot be written; and, for calls made from the input's bytes,
// an accepted call that would hand the library a caller's number as an
// address, a size beyond its buffer, or a buffer smaller than the contract's.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "call.h"
#include "contract_in_use.h"
#include "protocol.h"

namespace {

using rcwcontract::Kind;
using rcwcontract::Size;

void fault(const char *what, const std::string &detail = "") {
    std::fprintf(stderr, "request_fuzz: %s %s\n", what, detail.c_str());
    std::abort();
}

std::string written(const nlohmann::json &reply) {
    return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

rcwcalls::Limits limits() {
    rcwcalls::Limits l;
    l.buffer_max = rcwd::RequestLimits::buffer_max;
    return l;
}

// What every call the check lets through must hold.
void holds_contract(const rcwcalls::Invocation &call) {
    const rcwcontract::Function &f = *call.function;
    if (call.args.size() != f.params.size()) fault("argument count", f.name);
    for (std::size_t i = 0; i < call.args.size(); ++i) {
        const rcwcalls::Argument &a = call.args[i];
        const rcwcontract::Param &p = f.params[i];
        bool buffer = p.kind == Kind::text || p.kind == Kind::bytes || p.kind == Kind::message;
        if (buffer && (a.kind == 'i' || a.kind == 0 || a.bytes.empty())) fault("a number for a buffer", p.name);
        if (p.kind == Kind::int_pointer && a.kind != 'p') fault("a number for a pointer", p.name);
        if (p.kind == Kind::ignored && a.kind != 0) fault("a value for an ignored parameter", p.name);
        if ((p.kind == Kind::integer || p.kind == Kind::size) && a.kind != 'i') fault("no integer", p.name);
        if (p.kind == Kind::integer && p.range && (a.number < p.range->first || a.number > p.range->second))
            fault("an integer out of range", p.name);
        if (p.kind == Kind::size && (a.number < 0 || static_cast<std::size_t>(a.number) > call.args[p.of].bytes.size()))
            fault("a size beyond its buffer", p.name);
        if ((p.size.rule == Size::Rule::fixed || p.size.rule == Size::Rule::at_least) && a.bytes.size() < p.size.bytes)
            fault("a buffer below the contract's size", p.name);
        if (p.kind == Kind::bytes && p.size.rule == Size::Rule::fixed && p.direction != rcwcontract::Direction::inout &&
            a.bytes.size() != p.size.bytes)
            fault("fixed-size bytes of another size", p.name);
    }
}

// The input's bytes as a source of choices.
class Bytes {
public:
    Bytes(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    unsigned next() { return pos_ < size_ ? data_[pos_++] : 0; }
    bool empty() const { return pos_ >= size_; }
    std::string value() {
        static const char *const pieces[] = {"0", "-1", "32", "500", "0x41414141", "01250", "2147483648", "65536",
                                            "FFFFFF", "350102", "王𠀀", "a\u00e9", "", "1e3", "+5", "-2147483648"};
        std::string v = pieces[next() % 16];
        if (next() % 4 == 0) v += std::string(1, static_cast<char>(next()));
        return v;
    }

private:
    const std::uint8_t *data_;
    std::size_t size_, pos_ = 0;
};

// A call of one export made from the bytes, by place and by name.
void structured(const std::uint8_t *data, std::size_t size) {
    Bytes in(data, size);
    const auto &exports = rcwcalls::contract().exports;
    const rcwcontract::Function &f = exports[in.next() % exports.size()];
    std::vector<std::string> specs;
    nlohmann::json params = nlohmann::json::object();
    static const char forms[] = "sxibmp";
    for (const rcwcontract::Param &p : f.params) {
        unsigned choice = in.next();
        std::string v = in.value();
        specs.push_back(choice % 7 == 6 ? "m" : std::string(1, forms[choice % 6]) + ":" + v);
        switch (in.next() % 4) {
        case 0: break;
        case 1: params[p.name] = v; break;
        case 2: params[p.name] = static_cast<int>(in.next()) - 128 + static_cast<int>(in.next()) * 256; break;
        default: params[p.name] = nlohmann::json::array(); break;
        }
    }
    for (int named = 0; named < 2; ++named) {
        try {
            rcwcalls::Invocation call = named ? rcwcalls::prepare_named(f.name, params, limits())
                                              : rcwcalls::prepare(f.name, specs, limits());
            holds_contract(call);
            written(rcwcalls::as_json(call));
        } catch (const rcwcalls::UsageError &e) {
            if (e.what.empty()) fault("a refusal without a reason");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const std::set<rcwd::Error> codes = {rcwd::Error::bad_request, rcwd::Error::unknown_export,
                                                rcwd::Error::bad_arguments, rcwd::Error::too_large};
    // Inputs that begin with a 0 byte are calls made from bytes; the rest are
    // bodies as a page sends them.
    if (size > 0 && data[0] == 0) {
        structured(data + 1, size - 1);
        return 0;
    }
    std::string_view body(reinterpret_cast<const char *>(data), size);
    rcwd::CallRequest request;
    rcwd::Failure failure;
    if (!rcwd::read_request(body, request, failure)) {
        if (codes.count(failure.code) == 0) fault("an error code the reader never gives", std::string(rcwd::name_of(failure.code)));
        unsigned status = rcwd::status_of(failure.code);
        if (status < 400 || status >= 500) fault("an error without its 4xx status", std::string(rcwd::name_of(failure.code)));
        written(rcwd::error_reply(request.id, failure));
        return 0;
    }
    if (size > rcwd::RequestLimits::body_max) fault("a body beyond the limit accepted");
    if (request.calls.empty() || request.calls.size() > rcwd::RequestLimits::calls_max) fault("call count");
    if (!request.sequence && request.calls.size() != 1) fault("a single call with several calls");
    // The worker prepares the calls again, with the library at hand: what the
    // front accepted must prepare there too, and hold to the contract.
    nlohmann::json results = nlohmann::json::array();
    std::size_t buffers = 0;
    for (const nlohmann::json &call : request.calls) {
        try {
            std::string name = call.at("export").get<std::string>();
            rcwcalls::Invocation prepared =
                call.contains("params")
                    ? rcwcalls::prepare_named(name, call["params"], limits())
                    : rcwcalls::prepare(name, call.at("args").get<std::vector<std::string>>(), limits());
            if (prepared.target == nullptr) fault("an accepted call without its export");
            if (prepared.args.size() > rcwd::RequestLimits::args_max) fault("argument count");
            holds_contract(prepared);
            for (const rcwcalls::Argument &a : prepared.args) buffers += a.bytes.size();
            // What the reply would show before the call wrote anything.
            results.push_back(rcwcalls::as_json(prepared));
        } catch (const rcwcalls::UsageError &e) {
            fault("the worker would refuse an accepted call:", e.what);
        }
    }
    if (buffers > rcwd::RequestLimits::buffers_total_max) fault("buffers beyond the limit accepted");
    nlohmann::json reply = rcwd::reply(request, results);
    std::string exports, returns;
    rcwd::summary(reply, exports, returns);
    written(reply);
    return 0;
}
