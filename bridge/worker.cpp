#include "worker.h"

#include "call.h"
#include "pipe_framing.h"
#include "worker_process.h"
#include "protocol.h"

namespace rcwd {

using nlohmann::json;

Worker::Worker(const rcwcalls::BackendOptions &options) { loaded_ = library_.open(options, problem_); }

json Worker::hello() const {
    if (loaded_) return {{"library", "bound"}};
    return {{"library", "unbound"}, {"message", problem_}};
}

json Worker::serve(const std::string &request, const std::function<void(const json &)> &finished) {
    auto failure = [](Error code, const std::string &message) {
        return json{{"error", {{"code", name_of(code)}, {"message", message}}}};
    };
    if (!loaded_) return failure(Error::worker_failed, "the library could not be loaded: " + problem_);
    json doc = json::parse(request, nullptr, false);
    if (!doc.is_object() || !doc.contains("calls") || !doc["calls"].is_array())
        return failure(Error::bad_request, "the worker takes {\"calls\": [...]}");
    // All are checked before any runs, as rcwcli does.
    std::vector<rcwcalls::Invocation> calls;
    std::vector<void *> addresses;
    try {
        rcwcalls::Limits limits;
        limits.buffer_max = RequestLimits::buffer_max;
        for (const json &c : doc["calls"]) {
            std::string name = c.at("export").get<std::string>();
            calls.push_back(c.contains("params")
                                ? rcwcalls::prepare_named(name, c["params"], limits)
                                : rcwcalls::prepare(name, c.at("args").get<std::vector<std::string>>(), limits));
            addresses.push_back(library_.address(calls.back().target->name));
            if (addresses.back() == nullptr) return failure(Error::unknown_export, "the library does not export " + name);
        }
    } catch (const rcwcalls::UsageError &e) {
        return failure(Error::bad_arguments, e.what);
    } catch (const json::exception &e) {
        return failure(Error::bad_request, e.what());
    }
    // Each result leaves as soon as its call has run: should a later call
    // crash this process, the front still has the earlier ones. A call that
    // fails by its contract ends the sequence, unless the request asked to go
    // on ("continue", carried by each call); the front reports the rest as
    // skipped.
    for (std::size_t i = 0; i < calls.size(); ++i) {
        rcwcalls::run(calls[i], addresses[i]);
        finished({{"call", i}, {"result", rcwcalls::as_json(calls[i])}});
        if (!calls[i].ok() && !doc["calls"][i].value("continue", false)) break;
    }
    return {{"done", true}};
}

int run_worker(const rcwcalls::BackendOptions &options) {
    platform::WorkerChannel channel = platform::take_worker_channel();
    int status = 0;
    {
        Worker worker(options);
        if (!write_frame(channel.out, worker.hello().dump())) return 1;
        std::string request;
        bool written = true;
        auto send = [&](const json &frame) {
            written = written && write_frame(channel.out, frame.dump(-1, ' ', false, json::error_handler_t::replace));
        };
        while (written && read_frame(channel.in, request)) send(worker.serve(request, send));
        if (!written) status = 1;
    }  // the library is unloaded here, and closes the reader
    std::fprintf(stderr, "rcwd worker: ended, library unloaded\n");
    return status;
}

}  // namespace rcwd
