// The front's side of the worker: one worker process at a time, requests
// sent to it one after the other in arrival order, a deadline on each, and a
// fresh worker whenever one dies or runs late.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

#include "process.h"
#include "protocol.h"

namespace rcwd {

class WorkerLink {
public:
    // The worker's reply ({"calls": [...]}) or why there is none.
    struct Outcome {
        bool ok = false;
        nlohmann::json results;  // the per-call objects
        Failure failure;
    };
    using Done = std::function<void(Outcome)>;

    // `command`: the worker's program and its arguments.
    WorkerLink(boost::asio::io_context &io, std::vector<std::string> command, std::chrono::milliseconds deadline);
    ~WorkerLink();

    // Starts the first worker; started() tells when it has said whether the
    // library is bound.
    void start();
    bool started() const { return ready_ || !child_; }
    // Queues calls ([{"export", "args"}, ...]); `done` runs on the I/O thread.
    // Answers the ticket that withdraws them.
    std::uint64_t submit(nlohmann::json calls, Done done);
    // Drops a request that is still waiting (its `done` gets `withdrawn`);
    // one with the worker runs to its end.
    void withdraw(std::uint64_t ticket);
    // Lets the call in flight finish, fails the waiting ones, then closes
    // the worker's input and waits for it to unload the library.
    void stop(std::function<void()> stopped);

    long pid() const { return child_ ? child_->id() : 0; }
    int restarts() const { return restarts_; }
    bool bound() const { return library_ == "bound"; }

private:
    struct Job {
        std::string frame;
        Done done;
        std::uint64_t ticket = 0;
    };
    void launch();
    void next();
    void read_frame(std::function<void(bool, std::string)> then);
    void on_reply(bool ok, const std::string &text);
    void replace(const Failure &failure);
    void finish_stop();

    boost::asio::io_context &io_;
    std::vector<std::string> command_;
    std::chrono::milliseconds deadline_;
    boost::asio::steady_timer timer_;
    std::unique_ptr<platform::Child> child_;
    std::deque<Job> queue_;
    bool ready_ = false;     // the worker said hello
    bool busy_ = false;      // a job is with the worker
    bool late_ = false;      // the deadline passed for the job in flight
    bool stopping_ = false;
    std::function<void()> stopped_;
    unsigned generation_ = 0;  // replies of a replaced worker are ignored
    int restarts_ = 0;
    std::uint64_t tickets_ = 0;
    std::string library_ = "unbound";
};

}  // namespace rcwd
