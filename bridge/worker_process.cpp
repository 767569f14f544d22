// rcwd's process set-up and its worker, over the shared seam.
#include "worker_process.h"

#include <type_traits>

namespace rcwd::platform {
namespace os = rcw::os;
namespace {

// The seam's handle as Asio's: a file descriptor or a HANDLE.
template <class Native> Native native(os::Handle handle) {
    if constexpr (std::is_pointer_v<Native>)
        return reinterpret_cast<Native>(handle);
    else
        return static_cast<Native>(handle);
}

}  // namespace

void prepare_front() {
    os::ignore_broken_pipes();
    os::stop_on_console_events();
}

void prepare_listener(boost::asio::ip::tcp::acceptor &acceptor, boost::system::error_code &ec) {
    int error = os::prepare_listening_socket(static_cast<std::intptr_t>(acceptor.native_handle()));
    if (error != 0) ec.assign(error, boost::system::system_category());
}

std::string own_executable() { return os::executable_path(); }

std::unique_ptr<Child> Child::start(boost::asio::io_context &io, const std::string &program,
                                    const std::vector<std::string> &args, std::string &error) {
    os::ChildOptions options;
    options.asynchronous = true;
    std::unique_ptr<os::Child> started = os::Child::start(program, args, options, error);
    if (started == nullptr) return nullptr;
    os::Handle input = started->take_input(), output = started->take_output();
    std::unique_ptr<Child> child(new Child(io, std::move(started)));
    child->input_.assign(native<PipeStream::native_handle_type>(input));
    child->output_.assign(native<PipeStream::native_handle_type>(output));
    return child;
}

Child::~Child() { kill(); }

void Child::close_input() {
    boost::system::error_code ignored;
    input_.close(ignored);
}

bool Child::wait(std::chrono::milliseconds limit) { return child_->wait(limit); }

void Child::kill() {
    boost::system::error_code ignored;
    input_.close(ignored);
    output_.close(ignored);
    child_->kill();
}

void Child::end_now() {
    boost::system::error_code ignored;
    input_.close(ignored);
    output_.close(ignored);
    child_->end_now();
}

WorkerChannel take_worker_channel() {
    // The stop requests are the front's to handle: it ends the worker by
    // closing its input.
    os::ignore_stop_requests();
    os::ignore_broken_pipes();
    os::end_at_once_on_crash();
    // Vendor code runs here: it gets no more than the desk user's rights.
    os::forbid_privilege_gain();
    os::StandardStreams streams = os::take_standard_streams();
    return {streams.in, streams.out};
}

}  // namespace rcwd::platform
