// libFuzzer over what a page or program sends rcwd: the request parser and
// the argument vocabulary, as the front reads a body or message. Beyond
// crashes and sanitizer faults it stops on a broken promise: an accepted
// request the worker would refuse, one beyond the limits, an error without
// its status, a reply that cannot be written.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "call.h"
#include "protocol.h"

namespace {

void fault(const char *what, const std::string &detail = "") {
    std::fprintf(stderr, "request_fuzz: %s %s\n", what, detail.c_str());
    std::abort();
}

std::string written(const nlohmann::json &reply) {
    return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const std::set<rcwd::Error> codes = {rcwd::Error::bad_request, rcwd::Error::unknown_export,
                                                rcwd::Error::bad_arguments, rcwd::Error::too_large};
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
    // front accepted must prepare there too.
    rcwcalls::Limits limits;
    limits.buffer_max = rcwd::RequestLimits::buffer_max;
    nlohmann::json results = nlohmann::json::array();
    std::size_t buffers = 0;
    for (const nlohmann::json &call : request.calls) {
        const auto &args = call.at("args");
        if (args.size() > rcwd::RequestLimits::args_max) fault("argument count");
        try {
            rcwcalls::Invocation prepared =
                rcwcalls::prepare(call.at("export").get<std::string>(), args.get<std::vector<std::string>>(), limits);
            if (prepared.target == nullptr) fault("an accepted call without its export");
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
