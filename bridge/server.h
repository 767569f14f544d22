// The network front: HTTP and WebSocket on one loopback port. It never loads
// the library; calls go to the worker through the WorkerLink.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <nlohmann/json.hpp>

#include "gate.h"
#include "settings.h"
#include "worker_link.h"

namespace rcwd {

// The version of the protocol pages speak; /health reports it and the page
// client refuses an rcwd that speaks another.
constexpr int PROTOCOL_VERSION = 1;

struct ConnectionLimits {
    static constexpr int connections_max = 16;
    static constexpr int waiting_max = 8;  // unanswered requests of one WebSocket
};

// A connection that rcwd may tell of a reset (a WebSocket).
class Listener {
public:
    virtual ~Listener() = default;
    virtual void pushed(const std::string &text) = 0;
};

class Server {
public:
    Server(boost::asio::io_context &io, const Settings &settings, WorkerLink &worker);

    // Binds 127.0.0.1 (and ::1 where there is one); false with a reason.
    bool listen(std::string &error);
    unsigned short port() const { return port_; }
    void stop();

    // --- for the connections---------------------------------------------
    const Gate &gate() const { return *gate_; }
    // A connection's place within the limit, held while it lives; null
    // when there is none.
    using Place = std::shared_ptr<int>;
    Place enter();
    // Runs a call request; `done` gets the status, the reply and what the
    // log may tell of it (exports and return codes). `from` is the
    // connection it came from, told of no reset it caused itself. Answers
    // the ticket that withdraws it while it waits (0: it never waits).
    using CallDone = std::function<void(unsigned status, nlohmann::json reply, std::string summary)>;
    std::uint64_t call(const std::string &body, CallDone done, const Listener *from = nullptr);
    void withdraw(std::uint64_t ticket) { worker_.withdraw(ticket); }
    // A WebSocket hears of every reset while it lives.
    void listen_resets(const std::shared_ptr<Listener> &listener);
    nlohmann::json health() const;
    // One line on standard error; never the contents of a call.
    void log(const std::string &origin, const std::string &what, unsigned status, const std::string &summary,
             std::chrono::steady_clock::time_point started) const;

private:
    void accept(boost::asio::ip::tcp::acceptor &acceptor);
    // The reader was closed or the worker replaced: every other connection
    // is told, and /health counts it.
    void reset(const char *reason, const Listener *from);
    void prune();  // forgets connections that are gone

    boost::asio::io_context &io_;
    Settings settings_;
    WorkerLink &worker_;
    std::optional<Gate> gate_;
    std::optional<boost::asio::ip::tcp::acceptor> v4_, v6_;
    unsigned short port_ = 0;
    std::shared_ptr<int> connections_ = std::make_shared<int>(0);
    std::vector<std::weak_ptr<Listener>> listeners_;
    long long resets_ = 0;
};

}  // namespace rcwd
