// What rcwd needs of the operating system, over the seam every component
// shares (src/platform/os.h): starting the worker with its pipes as Asio
// streams, ending it, and the process set-up of the front and the worker.
#pragma once

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#if defined(_WIN32)
#include <boost/asio/windows/stream_handle.hpp>
#else
#include <boost/asio/posix/stream_descriptor.hpp>
#endif

#include "platform/os.h"

namespace rcwd::platform {

#if defined(_WIN32)
using PipeStream = boost::asio::windows::stream_handle;
#else
using PipeStream = boost::asio::posix::stream_descriptor;
#endif

// The front: a worker that dies under a write must not end it.
void prepare_front();

// A listening socket before it binds. Windows lets another program bind
// the same port beside one that only asked to reuse it, and take its
// connections: there rcwd holds its port exclusively.
void prepare_listener(boost::asio::ip::tcp::acceptor &acceptor, boost::system::error_code &ec);

// The running program's own file, to start the worker from.
std::string own_executable();

// A child process whose standard input and output are pipes to the parent.
class Child {
public:
    // Starts `program` with `args`; null and a reason when it cannot.
    static std::unique_ptr<Child> start(boost::asio::io_context &io, const std::string &program,
                                        const std::vector<std::string> &args, std::string &error);
    ~Child();  // ends the child if it still runs
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    PipeStream &input() { return input_; }    // the child's standard input
    PipeStream &output() { return output_; }  // the child's standard output
    long id() const { return child_->id(); }
    // Closes the child's input: a worker then finishes and exits.
    void close_input();
    // Waits up to `limit` for the child to exit; true when it has.
    bool wait(std::chrono::milliseconds limit);
    // Ends the child at once and collects it.
    void kill();
    // Ends the child at once without waiting; collected() tells when it is
    // gone (and collects it).
    void end_now();
    bool collected() { return child_->wait(std::chrono::milliseconds(0)); }

private:
    Child(boost::asio::io_context &io, std::unique_ptr<rcw::os::Child> child)
        : input_(io), output_(io), child_(std::move(child)) {}
    PipeStream input_, output_;
    std::unique_ptr<rcw::os::Child> child_;
};

// The worker's protocol channel: its standard input, and the standard output
// it started with. Whatever the library or a backend prints afterwards goes
// to standard error instead, so it cannot break a frame. The worker ignores
// the stop signals: it ends when the front closes its input.
struct WorkerChannel {
    std::FILE *in, *out;
};
WorkerChannel take_worker_channel();

}  // namespace rcwd::platform
