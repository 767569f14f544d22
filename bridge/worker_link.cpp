#include "worker_link.h"

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "pipe_framing.h"
#include "worker_reply.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace rcwd {

namespace asio = boost::asio;
using nlohmann::json;

namespace {

const char reader_closed[] =
    "; a fresh worker took its place and the reader is closed again: open it before the next call";

std::string seconds(std::chrono::milliseconds ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", static_cast<double>(ms.count()) / 1000);
    return text;
}

json not_run(const json &call, const std::string &why) {
    return {{"export", call["export"]}, {"error", {{"code", name_of(Error::skipped)}, {"message", why}}}};
}

}  // namespace

WorkerLink::WorkerLink(asio::io_context &io, std::vector<std::string> command, std::chrono::milliseconds deadline,
                       std::function<bool(const std::string &)> payment)
    : io_(io), command_(std::move(command)), deadline_(deadline), payment_(std::move(payment)), timer_(io), reaper_(io) {}

WorkerLink::~WorkerLink() = default;

void WorkerLink::start() { launch(); }

void WorkerLink::launch() {
    ++generation_;
    tried_ = true;
    ready_ = false;
    late_ = false;
    std::string error;
    std::vector<std::string> args(command_.begin() + 1, command_.end());
    child_ = platform::Child::start(io_, command_[0], args, error);
    if (!child_) {
        bound_ = false;
        reason_ = "the worker cannot be started: " + error;
        std::fprintf(stderr, "rcwd: %s\n", reason_.c_str());
        return;
    }
    // Loading and binding the library get the same deadline as a request.
    unsigned generation = generation_;
    timer_.expires_after(deadline_);
    timer_.async_wait([this, generation](boost::system::error_code ec) {
        if (ec || generation != generation_ || ready_) return;
        late_ = true;
        worker_ended("it did not load the library within " + seconds(deadline_));
    });
    read_next();
}

void WorkerLink::read_next() {
    auto header = std::make_shared<std::array<unsigned char, 4>>();
    unsigned generation = generation_;
    asio::async_read(child_->output(), asio::buffer(*header),
                     [this, header, generation](boost::system::error_code ec, std::size_t) {
                         if (generation != generation_) return;
                         if (ec) return worker_ended(late_ ? "it was ended" : "it ended");
                         std::uint32_t size = frame_size(header->data());
                         if (size > FRAME_MAX)
                             return worker_ended("it sent a frame of " + std::to_string(size) + " bytes");
                         auto body = std::make_shared<std::string>(size, '\0');
                         asio::async_read(child_->output(), asio::buffer(*body),
                                          [this, body, generation](boost::system::error_code ec, std::size_t) {
                                              if (generation != generation_) return;
                                              if (ec) return worker_ended(late_ ? "it was ended" : "it ended");
                                              on_frame(*body);
                                          });
                     });
}

void WorkerLink::on_frame(const std::string &text) {
    WorkerFrame frame =
        read_worker_frame(text, !ready_, current_ ? current_->calls : json::array(), finished_.size());
    switch (frame.kind) {
    case WorkerFrame::malformed:
        return worker_ended("it sent something that is no reply (" + frame.message + ")");
    case WorkerFrame::hello:
        timer_.cancel();
        ready_ = true;
        bound_ = frame.bound;
        reason_ = frame.bound ? "" : frame.message;
        read_next();
        return next();
    case WorkerFrame::call_result:
        finished_.push_back(std::move(frame.result));
        return read_next();
    case WorkerFrame::done: {
        // Calls it did not report were not run (a sequence stops at a failure).
        Outcome outcome;
        outcome.ok = true;
        outcome.results = std::move(finished_);
        for (std::size_t i = outcome.results.size(); i < current_->calls.size(); ++i)
            outcome.results.push_back(not_run(current_->calls[i], "not run: an earlier call of the sequence failed"));
        finish(std::move(outcome));
        read_next();
        return next();
    }
    case WorkerFrame::refusal: {
        Outcome outcome;
        outcome.failure = frame.failure;
        finish(std::move(outcome));
        read_next();
        return next();
    }
    }
}

void WorkerLink::finish(Outcome outcome) {
    timer_.cancel();
    Job job = std::move(*current_);
    current_.reset();
    finished_ = json::array();
    job.done(std::move(outcome));
}

void WorkerLink::worker_ended(const std::string &why) {
    if (!child_) return;
    long pid = child_->id();
    bool was_loading = !ready_, was_idle = !current_;
    ++generation_;
    timer_.cancel();
    child_->end_now();
    ending_.push_back(std::move(child_));
    reap();
    ready_ = false;
    if (!stopping_) ++restarts_;
    std::fprintf(stderr, "rcwd: worker %ld replaced: %s\n", pid, why.c_str());
    if (current_) {
        // What ran stays reported; the call in flight gets the error, the rest
        // did not run.
        Outcome outcome;
        std::size_t at = finished_.size();
        const json &calls = current_->calls;
        std::string name = calls[at]["export"].get<std::string>();
        if (payment_ && payment_(name))
            outcome.failure = {Error::outcome_unknown,
                               "the worker ended while the payment " + name + " ran (" + why +
                                   "): whether it was paid is unknown; read the card's transaction log "
                                   "(RCW_ICTransLog) before paying again" + reader_closed};
        else if (late_)
            outcome.failure = {Error::deadline, "the call ran past the deadline of " + seconds(deadline_) +
                                                    " and its worker was ended" + reader_closed};
        else
            outcome.failure = {Error::worker_failed, "the worker ended during the call (" + why + ")" + reader_closed};
        outcome.results = std::move(finished_);
        if (calls.size() > 1) {
            outcome.results.push_back(
                {{"export", name},
                 {"error", {{"code", name_of(outcome.failure.code)}, {"message", outcome.failure.message}}}});
            for (std::size_t i = at + 1; i < calls.size(); ++i)
                outcome.results.push_back(not_run(calls[i], "not run: the worker ended during an earlier call"));
        }
        finish(std::move(outcome));
    }
    late_ = false;
    if (stopping_) return next();
    if (was_loading) {
        // A worker that cannot load the library: the first waiting request is
        // told, the next one tries a fresh worker.
        bound_ = false;
        reason_ = "the worker ended while it loaded the library: " + why;
        if (std::optional<Job> job = take())
            job->done({false, json::array(), {Error::worker_failed, reason_}});
    } else {
        launch();  // at once, so that /health shows the worker that serves
        if (was_idle && idle_replaced) idle_replaced();
    }
    next();
}

void WorkerLink::reap() {
    ending_.erase(std::remove_if(ending_.begin(), ending_.end(), [](auto &child) { return child->collected(); }),
                  ending_.end());
    if (ending_.empty()) return;
    reaper_.expires_after(std::chrono::milliseconds(20));
    reaper_.async_wait([this](boost::system::error_code ec) {
        if (!ec) reap();
    });
}

std::optional<WorkerLink::Job> WorkerLink::take() {
    while (!turns_.empty()) {
        const void *owner = turns_.front();
        turns_.pop_front();
        auto it = waiting_.find(owner);
        if (it == waiting_.end() || it->second.empty()) continue;
        Job job = std::move(it->second.front());
        it->second.pop_front();
        if (it->second.empty())
            waiting_.erase(it);
        else
            turns_.push_back(owner);
        if (job.alive && !job.alive()) continue;  // its connection has gone: never run
        return job;
    }
    return std::nullopt;
}

std::uint64_t WorkerLink::submit(const void *owner, json calls, Alive alive, Done done) {
    if (stopping_) {
        done({false, json::array(), {Error::busy, "rcwd is stopping"}});
        return 0;
    }
    std::uint64_t ticket = ++tickets_;
    std::deque<Job> &queue = waiting_[owner];
    if (queue.empty()) turns_.push_back(owner);
    queue.push_back({std::move(calls), std::move(alive), std::move(done), ticket});
    next();
    return ticket;
}

void WorkerLink::withdraw(std::uint64_t ticket) {
    for (auto &[owner, queue] : waiting_)
        for (auto it = queue.begin(); it != queue.end(); ++it) {
            if (it->ticket != ticket) continue;
            Done done = std::move(it->done);
            queue.erase(it);
            const void *whose = owner;
            if (queue.empty()) waiting_.erase(whose);  // its turn is skipped
            done({false, json::array(), {Error::withdrawn, "the request was withdrawn before it ran"}});
            return;
        }
}

void WorkerLink::next() {
    if (current_) return;
    if (stopping_) {
        if (waiting_.empty()) finish_stop();
        return;
    }
    if (waiting_.empty()) return;
    if (!child_) {
        launch();
        if (!child_) {
            // No worker can be started: every waiting request is told so.
            while (std::optional<Job> job = take()) job->done({false, json::array(), {Error::worker_failed, reason_}});
        }
        return;  // the hello comes first
    }
    if (!ready_) return;
    std::optional<Job> job = take();
    if (!job) return;
    current_ = std::move(*job);
    finished_ = json::array();
    late_ = false;
    std::string text = json{{"calls", current_->calls}}.dump();
    auto bytes = std::make_shared<std::string>(frame_header(text.size()) + text);
    unsigned generation = generation_;
    asio::async_write(child_->input(), asio::buffer(*bytes),
                      [this, bytes, generation](boost::system::error_code ec, std::size_t) {
                          if (generation == generation_ && ec) worker_ended("its input was closed");
                      });
    timer_.expires_after(deadline_);
    timer_.async_wait([this, generation](boost::system::error_code ec) {
        if (ec || generation != generation_ || !current_) return;
        late_ = true;
        worker_ended("it ran past the deadline");
    });
}

void WorkerLink::stop(std::function<void()> stopped) {
    stopping_ = true;
    stopped_ = std::move(stopped);
    // Waiting requests get an error; the one in flight finishes.
    turns_.clear();
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto &[owner, jobs] : waiting)
        for (Job &job : jobs) job.done({false, json::array(), {Error::busy, "rcwd is stopping"}});
    next();
}

void WorkerLink::finish_stop() {
    if (!stopped_) return;
    auto stopped = std::move(stopped_);
    stopped_ = nullptr;
    if (!child_) return stopped();
    // The worker unloads the library once its input ends; it is waited for
    // by a timer, never by blocking the I/O thread.
    ++generation_;
    child_->close_input();
    await_end(std::chrono::steady_clock::now() + std::chrono::seconds(10), std::move(stopped));
}

void WorkerLink::await_end(std::chrono::steady_clock::time_point until, std::function<void()> stopped) {
    bool ended = child_->wait(std::chrono::milliseconds(0));
    if (ended || std::chrono::steady_clock::now() >= until) {
        if (!ended) std::fprintf(stderr, "rcwd: the worker did not end; ending it\n");
        child_.reset();
        return stopped();
    }
    timer_.expires_after(std::chrono::milliseconds(20));
    timer_.async_wait([this, until, stopped](boost::system::error_code) { await_end(until, stopped); });
}

}  // namespace rcwd
