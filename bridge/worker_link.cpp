#include "worker_link.h"

#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "pipe_framing.h"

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

}  // namespace

WorkerLink::WorkerLink(asio::io_context &io, std::vector<std::string> command, std::chrono::milliseconds deadline)
    : io_(io), command_(std::move(command)), deadline_(deadline), timer_(io) {}

WorkerLink::~WorkerLink() = default;

void WorkerLink::start() { launch(); }

void WorkerLink::launch() {
    ++generation_;
    ready_ = false;
    std::string error;
    std::vector<std::string> args(command_.begin() + 1, command_.end());
    child_ = platform::Child::start(io_, command_[0], args, error);
    if (!child_) {
        std::fprintf(stderr, "rcwd: the worker cannot be started: %s\n", error.c_str());
        return;
    }
    // The hello tells whether the library was loaded and bound.
    read_frame([this](bool ok, std::string text) {
        json hello = ok ? json::parse(text, nullptr, false) : json();
        library_ = hello.is_object() && hello.value("library", "") == "bound" ? "bound" : "unbound";
        ready_ = ok;
        if (!ok) {
            // It died while loading: the first waiting request is told, the
            // next one tries a fresh worker.
            child_.reset();
            ++restarts_;
            if (!queue_.empty()) {
                Job job = std::move(queue_.front());
                queue_.pop_front();
                job.done({false, nullptr, {Error::worker_failed, "the worker ended while it loaded the library"}});
            }
        }
        next();
    });
}

void WorkerLink::read_frame(std::function<void(bool, std::string)> then) {
    auto header = std::make_shared<std::array<unsigned char, 4>>();
    unsigned generation = generation_;
    asio::async_read(child_->output(), asio::buffer(*header),
                     [this, header, generation, then](boost::system::error_code ec, std::size_t) {
                         if (generation != generation_) return;
                         std::uint32_t size = frame_size(header->data());
                         if (ec || size > FRAME_MAX) return then(false, "");
                         auto body = std::make_shared<std::string>(size, '\0');
                         asio::async_read(child_->output(), asio::buffer(*body),
                                          [this, body, generation, then](boost::system::error_code ec, std::size_t) {
                                              if (generation != generation_) return;
                                              then(!ec, ec ? std::string() : std::move(*body));
                                          });
                     });
}

std::uint64_t WorkerLink::submit(json calls, Done done) {
    if (stopping_) {
        done({false, nullptr, {Error::busy, "rcwd is stopping"}});
        return 0;
    }
    std::uint64_t ticket = ++tickets_;
    queue_.push_back({json{{"calls", std::move(calls)}}.dump(), std::move(done), ticket});
    next();
    return ticket;
}

void WorkerLink::withdraw(std::uint64_t ticket) {
    // The front of the queue is with the worker while busy_.
    for (auto it = queue_.begin() + (busy_ ? 1 : 0); it != queue_.end(); ++it) {
        if (it->ticket != ticket) continue;
        Done done = std::move(it->done);
        queue_.erase(it);
        done({false, nullptr, {Error::withdrawn, "the request was withdrawn before it ran"}});
        return;
    }
}

void WorkerLink::next() {
    if (busy_ || queue_.empty()) {
        if (stopping_ && !busy_) finish_stop();
        return;
    }
    if (!child_) {
        launch();
        if (!child_) {
            Job job = std::move(queue_.front());
            queue_.pop_front();
            job.done({false, nullptr, {Error::worker_failed, "the worker cannot be started"}});
            return next();
        }
        return;  // the hello comes first
    }
    if (!ready_) return;
    busy_ = true;
    late_ = false;
    auto bytes = std::make_shared<std::string>(frame_header(queue_.front().frame.size()) + queue_.front().frame);
    unsigned generation = generation_;
    asio::async_write(child_->input(), asio::buffer(*bytes),
                      [this, bytes, generation](boost::system::error_code ec, std::size_t) {
                          if (generation != generation_) return;
                          if (ec) on_reply(false, "");
                      });
    timer_.expires_after(deadline_);
    timer_.async_wait([this, generation](boost::system::error_code ec) {
        if (ec || generation != generation_ || !busy_) return;
        // Ending the worker ends its pipe: the read below then fails.
        late_ = true;
        child_->kill();
    });
    read_frame([this](bool ok, std::string text) { on_reply(ok, text); });
}

void WorkerLink::on_reply(bool ok, const std::string &text) {
    if (!busy_) return;
    timer_.cancel();
    Job job = std::move(queue_.front());
    queue_.pop_front();
    busy_ = false;
    json reply = ok ? json::parse(text, nullptr, false) : json();
    if (!ok || !reply.is_object()) {
        Failure failure =
            late_ ? Failure{Error::deadline, "the call ran past the deadline of " + seconds(deadline_) +
                                            " and its worker was ended" + reader_closed}
                  : Failure{Error::worker_failed, std::string("the worker ended during the call") + reader_closed};
        replace(failure);
        job.done({false, nullptr, failure});
    } else if (reply.contains("error")) {
        Error code = Error::worker_failed;
        const json &error = reply["error"];
        if (!error.is_object() || !error.contains("code") || !error["code"].is_string() ||
            !error_named(error["code"].get<std::string>(), code))
            code = Error::worker_failed;
        std::string message = error.is_object() && error.contains("message") && error["message"].is_string()
                                  ? error["message"].get<std::string>()
                                  : "the worker refused the request";
        job.done({false, nullptr, {code, message}});
    } else {
        job.done({true, reply.value("calls", json::array()), {}});
    }
    next();
}

void WorkerLink::replace(const Failure &failure) {
    std::fprintf(stderr, "rcwd: worker %ld replaced (%s)\n", child_ ? child_->id() : 0L, std::string(name_of(failure.code)).c_str());
    child_.reset();  // kills and collects it
    ++restarts_;
    if (!stopping_) launch();
}

void WorkerLink::stop(std::function<void()> stopped) {
    stopping_ = true;
    stopped_ = std::move(stopped);
    // Waiting requests get an error; the one in flight finishes.
    while (queue_.size() > (busy_ ? 1u : 0u)) {
        Job job = std::move(queue_.back());
        queue_.pop_back();
        job.done({false, nullptr, {Error::busy, "rcwd is stopping"}});
    }
    next();
}

void WorkerLink::finish_stop() {
    if (!stopped_) return;
    if (child_) {
        child_->close_input();
        if (!child_->wait(std::chrono::seconds(10)))
            std::fprintf(stderr, "rcwd: the worker did not end; ending it\n");
        child_.reset();
    }
    auto stopped = std::move(stopped_);
    stopped_ = nullptr;
    stopped();
}

}  // namespace rcwd
