#include "protocol.h"

#include "call.h"
#include "exports.h"

namespace rcwd {

using nlohmann::json;

namespace {

struct Refusal {
    Failure failure;
};

[[noreturn]] void refuse(Error code, const std::string &message) { throw Refusal{{code, message}}; }

void only_keys(const json &object, std::initializer_list<const char *> keys, const std::string &where) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool known = false;
        for (const char *k : keys) known = known || it.key() == k;
        if (!known) refuse(Error::bad_request, where + ": unknown key \"" + it.key() + "\"");
    }
}

[[noreturn]] void refuse_arguments(const rcwcalls::UsageError &e) {
    Failure f{Error::bad_arguments, e.what};
    if (!e.param.empty()) f.details["param"] = e.param;
    if (e.position > 0) f.details["position"] = e.position;
    if (!e.rule.empty()) f.details["rule"] = e.rule;
    throw Refusal{f};
}

// One call, {"export", "args"} or {"export", "params"}, checked against the
// contract; the bytes its buffers take are added up.
json checked_call(const json &call, const std::string &where, std::size_t &buffer_bytes, bool keep_going) {
    if (!call.is_object()) refuse(Error::bad_request, where + ": expected an object");
    only_keys(call, {"export", "args", "params"}, where);
    if (!call.contains("export") || !call["export"].is_string())
        refuse(Error::bad_request, where + ": \"export\" must be the name of an export");
    if (call.contains("args") && call.contains("params"))
        refuse(Error::bad_request, where + ": give \"args\" (by place) or \"params\" (by name), not both");
    std::string name = call["export"].get<std::string>();
    std::vector<std::string> args;
    json params = json::object();
    if (call.contains("args")) {
        const json &list = call["args"];
        if (!list.is_array()) refuse(Error::bad_request, where + ": \"args\" must be a list of texts");
        if (list.size() > RequestLimits::args_max)
            refuse(Error::too_large, where + ": more than " + std::to_string(RequestLimits::args_max) + " arguments");
        for (const json &a : list) {
            if (!a.is_string()) refuse(Error::bad_request, where + ": every argument is a text such as \"i:0\"");
            args.push_back(a.get<std::string>());
        }
    } else if (call.contains("params")) {
        params = call["params"];
        if (!params.is_object()) refuse(Error::bad_request, where + ": \"params\" must be an object of parameter names");
        if (params.size() > RequestLimits::args_max)
            refuse(Error::too_large, where + ": more than " + std::to_string(RequestLimits::args_max) + " parameters");
    }
    if (rcwcalls::find_export(name) == nullptr)
        refuse(Error::unknown_export, "no export named \"" + name + "\" (GET /exports lists them)");
    try {
        rcwcalls::Limits limits;
        limits.buffer_max = RequestLimits::buffer_max;
        rcwcalls::Invocation prepared = call.contains("args") ? rcwcalls::prepare(name, args, limits)
                                                              : rcwcalls::prepare_named(name, params, limits);
        for (const rcwcalls::Argument &a : prepared.args) buffer_bytes += a.bytes.size();
    } catch (const rcwcalls::UsageError &e) {
        refuse_arguments(e);
    }
    json checked = call.contains("args") ? json{{"export", name}, {"args", args}} : json{{"export", name}, {"params", params}};
    if (keep_going) checked["continue"] = true;
    return checked;
}

}  // namespace

bool read_request(std::string_view body, CallRequest &out, Failure &failure) {
    out = CallRequest{};
    try {
        if (body.size() > RequestLimits::body_max)
            refuse(Error::too_large, "the request is larger than " + std::to_string(RequestLimits::body_max) + " bytes");
        bool too_deep = false;
        json::parser_callback_t depth_check = [&](int depth, json::parse_event_t, json &) {
            if (depth > RequestLimits::nesting_max) too_deep = true;
            return !too_deep;
        };
        json doc = json::parse(body.begin(), body.end(), depth_check, false);
        if (doc.is_discarded()) refuse(Error::bad_request, "the request is not JSON");
        if (too_deep) refuse(Error::bad_request, "the request is nested too deeply");
        if (!doc.is_object()) refuse(Error::bad_request, "the request must be a JSON object");
        if (doc.contains("id")) out.id = doc["id"];
        only_keys(doc, {"id", "export", "args", "params", "calls", "continue", "idempotency_key"}, "request");
        if (doc.contains("idempotency_key")) {
            const json &key = doc["idempotency_key"];
            if (!key.is_string() || key.get<std::string>().empty() || key.get<std::string>().size() > 128)
                refuse(Error::bad_request, "\"idempotency_key\" is a text of 1 to 128 characters");
            out.idempotency_key = key.get<std::string>();
        }
        bool keep_going = false;
        if (doc.contains("continue")) {
            if (!doc["continue"].is_boolean()) refuse(Error::bad_request, "\"continue\" is true or false");
            keep_going = doc["continue"].get<bool>();
        }
        bool single = doc.contains("export"), sequence = doc.contains("calls");
        if (single == sequence) refuse(Error::bad_request, "the request needs either \"export\" or \"calls\"");
        std::size_t buffer_bytes = 0;
        if (single) {
            json call = doc;
            call.erase("id");
            call.erase("continue");
            call.erase("idempotency_key");
            out.calls.push_back(checked_call(call, "request", buffer_bytes, keep_going));
        } else {
            const json &calls = doc["calls"];
            if (!calls.is_array() || calls.empty()) refuse(Error::bad_request, "\"calls\" must be a list of calls");
            if (calls.size() > RequestLimits::calls_max)
                refuse(Error::too_large, "more than " + std::to_string(RequestLimits::calls_max) + " calls");
            for (std::size_t i = 0; i < calls.size(); ++i)
                out.calls.push_back(checked_call(calls[i], "call " + std::to_string(i + 1), buffer_bytes, keep_going));
            out.sequence = true;
        }
        if (buffer_bytes > RequestLimits::buffers_total_max)
            refuse(Error::too_large, "the buffers of the request take more than " +
                                    std::to_string(RequestLimits::buffers_total_max) + " bytes");
        return true;
    } catch (const Refusal &r) {
        failure = r.failure;
        return false;
    }
}

json reply(const CallRequest &request, const json &results) {
    if (request.sequence) return {{"id", request.id}, {"calls", results}};
    json one = results.at(0);
    one["id"] = request.id;
    return one;
}

json error_reply(const json &id, const Failure &failure) {
    json error = {{"code", name_of(failure.code)}, {"message", failure.message}};
    if (failure.details.is_object()) error.update(failure.details);
    return {{"id", id}, {"error", error}};
}

void summary(const json &reply, std::string &exports, std::string &returns) {
    auto add = [&](const json &call) {
        if (!call.is_object() || !call.contains("export")) return;
        if (!exports.empty()) exports += ",", returns += ",";
        exports += call["export"].get<std::string>();
        returns += call.contains("return")                                  ? call["return"].dump()
                   : call.contains("error") && call["error"].contains("code") ? call["error"]["code"].get<std::string>()
                                                                                : "?";
    };
    if (reply.contains("calls"))
        for (const json &call : reply["calls"]) add(call);
    else
        add(reply);
}

}  // namespace rcwd
