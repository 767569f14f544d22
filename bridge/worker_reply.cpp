#include "worker_reply.h"

namespace rcwd {

using nlohmann::json;

namespace {

WorkerFrame bad(std::string what) {
    WorkerFrame f;
    f.message = std::move(what);
    return f;
}

bool text(const json &doc, const char *key) { return doc.contains(key) && doc[key].is_string(); }

bool only(const json &doc, std::initializer_list<const char *> keys) {
    for (auto it = doc.begin(); it != doc.end(); ++it) {
        bool known = false;
        for (const char *k : keys) known = known || it.key() == k;
        if (!known) return false;
    }
    return true;
}

// An error object of the list: {"code", "message"}.
bool read_error(const json &error, Failure &failure) {
    if (!error.is_object() || !only(error, {"code", "message"}) || !text(error, "code") || !text(error, "message"))
        return false;
    failure.message = error["message"].get<std::string>();
    return error_named(error["code"].get<std::string>(), failure.code);
}

bool scalar(const json &v) { return v.is_string() || v.is_number() || v.is_boolean() || v.is_null(); }

// An output: a scalar, or an object of scalars ({"arg", "kind", "text", ...}).
bool output_fine(const json &o) {
    if (scalar(o)) return true;
    if (!o.is_object()) return false;
    for (auto it = o.begin(); it != o.end(); ++it)
        if (!scalar(it.value())) return false;
    return true;
}

}  // namespace

WorkerFrame read_worker_frame(std::string_view bytes, bool expect_hello, const json &calls, std::size_t finished) {
    json doc = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!doc.is_object()) return bad("a frame that is not a JSON object");
    if (expect_hello) {
        if (!text(doc, "library") || !only(doc, {"library", "message"})) return bad("no hello");
        WorkerFrame f;
        f.kind = WorkerFrame::hello;
        f.bound = doc["library"] == "bound";
        if (!f.bound && doc["library"] != "unbound") return bad("a hello without the library's state");
        if (doc.contains("message")) {
            if (!doc["message"].is_string()) return bad("a hello whose message is not a text");
            f.message = doc["message"].get<std::string>();
        }
        return f;
    }
    if (!calls.is_array() || calls.empty()) return bad("a frame while no request was in flight");
    if (doc.contains("error")) {
        WorkerFrame f;
        if (doc.size() != 1 || finished != 0 || !read_error(doc["error"], f.failure))
            return bad("a refusal that is not one of the list's errors, or after a call ran");
        f.kind = WorkerFrame::refusal;
        return f;
    }
    if (doc.contains("done")) {
        if (doc.size() != 1 || doc["done"] != true) return bad("a malformed end of request");
        WorkerFrame f;
        f.kind = WorkerFrame::done;
        return f;
    }
    if (!doc.contains("call") || !doc.contains("result") || doc.size() != 2) return bad("an unknown frame");
    if (!doc["call"].is_number_unsigned() || doc["call"].get<std::size_t>() != finished || finished >= calls.size())
        return bad("a result out of turn");
    json &r = doc["result"];
    if (!r.is_object() || !text(r, "export") || r["export"] != calls[finished]["export"])
        return bad("a result for another export");
    if (r.contains("error")) {
        Failure ignored;
        if (r.size() != 2 || !read_error(r["error"], ignored)) return bad("a call's error that is not of the list");
    } else {
        if (!only(r, {"export", "return", "ok", "meaning", "message", "outputs", "truncated"}) || !r.contains("return") ||
            !r["return"].is_number_integer() || !r.contains("outputs") ||
            !(r["outputs"].is_array() || r["outputs"].is_object()) || (r.contains("ok") && !r["ok"].is_boolean()))
            return bad("a malformed call result");
        if (r.contains("message") && !r["message"].is_string() && !r["message"].is_null())
            return bad("a call's message that is not a text");
        if ((r.contains("meaning") && !r["meaning"].is_string()) || (r.contains("truncated") && !output_fine(r["truncated"])))
            return bad("a call's meaning or truncation that is malformed");
        for (const json &o : r["outputs"])
            if (!output_fine(o)) return bad("a malformed output");
    }
    WorkerFrame f;
    f.kind = WorkerFrame::call_result;
    f.result = std::move(r);
    return f;
}

}  // namespace rcwd
