// The front's side of the worker: one worker process at a time, requests
// sent to it one after the other, taken in turn from each connection, a
// deadline on each, and a fresh worker whenever one dies, runs late or sends
// anything that is not a reply.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

#include "worker_process.h"
#include "protocol.h"

namespace rcwd {

class WorkerLink {
public:
    // What became of a request. `results` holds a per-call object for every
    // call that ran; when the worker failed during it, also the one in
    // flight with its error and the rest as `skipped`.
    struct Outcome {
        bool ok = false;
        nlohmann::json results = nlohmann::json::array();
        Failure failure{Error::worker_failed, ""};
    };
    using Done = std::function<void(Outcome)>;
    // Asked just before a request goes to the worker: false when its
    // connection has gone, and the request is dropped unrun.
    using Alive = std::function<bool()>;

    // `command`: the worker's program and its arguments. `payment`: whether
    // an export is a payment (its outcome is unknown when the worker fails
    // while it runs).
    WorkerLink(boost::asio::io_context &io, std::vector<std::string> command, std::chrono::milliseconds deadline,
               std::function<bool(const std::string &)> payment);
    ~WorkerLink();

    // Starts the first worker; started() tells when it has said whether the
    // library is bound (or failed to within the deadline).
    void start();
    bool started() const { return tried_ && !starting(); }
    // Queues calls ([{"export", "args"}, ...]) of the connection `owner`;
    // `done` runs on the I/O thread. Answers the ticket that withdraws them.
    std::uint64_t submit(const void *owner, nlohmann::json calls, Alive alive, Done done);
    // Drops a request that is still waiting (its `done` gets `withdrawn`);
    // one with the worker runs to its end.
    void withdraw(std::uint64_t ticket);
    // Lets the call in flight finish, fails the waiting ones, then closes
    // the worker's input and waits for it to unload the library.
    void stop(std::function<void()> stopped);

    // Told when a worker that ran no request ended and was replaced.
    std::function<void()> idle_replaced;

    long pid() const { return child_ ? child_->id() : 0; }
    int restarts() const { return restarts_; }
    bool bound() const { return bound_; }
    // Why the library is not bound, in the library's own words.
    const std::string &unbound_reason() const { return reason_; }

private:
    struct Job {
        nlohmann::json calls;
        Alive alive;
        Done done;
        std::uint64_t ticket = 0;
    };
    bool starting() const { return child_ && !ready_; }
    void launch();
    void read_next();
    void on_frame(const std::string &text);
    void worker_ended(const std::string &why);
    void finish(Outcome outcome);
    std::optional<Job> take();
    void next();
    void finish_stop();
    void await_end(std::chrono::steady_clock::time_point until, std::function<void()> stopped);

    boost::asio::io_context &io_;
    std::vector<std::string> command_;
    std::chrono::milliseconds deadline_;
    std::function<bool(const std::string &)> payment_;
    boost::asio::steady_timer timer_;
    std::unique_ptr<platform::Child> child_;
    // Ended workers not yet collected, looked after by a timer: waiting for
    // one never holds up the network.
    std::vector<std::unique_ptr<platform::Child>> ending_;
    boost::asio::steady_timer reaper_;
    void reap();
    // Waiting requests per connection, and the connections in turn.
    std::map<const void *, std::deque<Job>> waiting_;
    std::deque<const void *> turns_;
    std::optional<Job> current_;  // with the worker
    nlohmann::json finished_;     // its results so far
    bool tried_ = false;          // a first worker was started
    bool ready_ = false;          // the worker said hello
    bool late_ = false;           // the deadline passed for what the worker does
    bool stopping_ = false;
    std::function<void()> stopped_;
    unsigned generation_ = 0;  // frames of a replaced worker are ignored
    int restarts_ = 0;
    std::uint64_t tickets_ = 0;
    bool bound_ = false;
    std::string reason_ = "the worker has not started";
};

}  // namespace rcwd
