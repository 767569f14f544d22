// libFuzzer over the front's reader of what the worker sends (worker_reply.h):
// the bytes of one frame, read as a hello, and as a frame of a request of
// three calls with 0 to 3 of them reported. Beyond crashes and sanitizer
// faults it stops on a broken promise: a frame taken that the reader's
// contract excludes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "worker_reply.h"

namespace {

void fault(const char *what, const std::string &frame) {
    std::fprintf(stderr, "worker_reply_fuzz: %s: %s\n", what, frame.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    static const nlohmann::json calls = nlohmann::json::parse(
        R"([{"export": "rcw_opendevice", "args": []}, {"export": "RCW_ICPurchase", "args": []},
            {"export": "rcw_closedevice", "args": []}])");
    std::string text(reinterpret_cast<const char *>(data), size);
    rcwd::WorkerFrame hello = rcwd::read_worker_frame(text, true, nlohmann::json::array(), 0);
    if (hello.kind != rcwd::WorkerFrame::hello && hello.kind != rcwd::WorkerFrame::malformed)
        fault("a hello taken as another frame", text);
    if (rcwd::read_worker_frame(text, false, nlohmann::json::array(), 0).kind != rcwd::WorkerFrame::malformed)
        fault("a frame taken while no request was in flight", text);
    for (std::size_t finished = 0; finished <= calls.size(); ++finished) {
        rcwd::WorkerFrame f = rcwd::read_worker_frame(text, false, calls, finished);
        switch (f.kind) {
        case rcwd::WorkerFrame::hello:
            fault("a hello in the middle of a request", text);
            break;
        case rcwd::WorkerFrame::call_result:
            if (finished >= calls.size()) fault("a result beyond the request's calls", text);
            if (!f.result.is_object() || f.result.value("export", "") != calls[finished]["export"])
                fault("a result for another call", text);
            f.result.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
            break;
        case rcwd::WorkerFrame::refusal:
            if (finished != 0) fault("a refusal after a call ran", text);
            if (rcwd::name_of(f.failure.code).empty()) fault("a refusal without a code of the list", text);
            break;
        default:
            break;
        }
    }
    return 0;
}
