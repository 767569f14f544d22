// The network front: HTTP and WebSocket on one loopback port. It never loads
// the library; calls go to the worker through the WorkerLink.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <nlohmann/json.hpp>

#include "gate.h"
#include "settings.h"
#include "worker_link.h"

namespace rcwd {

// The version of the protocol pages speak; /health reports it and the page
// client refuses an rcwd that speaks another.
constexpr int PROTOCOL_VERSION = 1;

struct ConnectionLimits {
    static constexpr int connections_max = 16;  // connections with a place (a request read)
    static constexpr int programs_max = 8;      // of them, local programs (no Origin)
    static constexpr int unplaced_max = 256;    // connected, no request read yet
    static constexpr int waiting_max = 8;       // unanswered requests of one WebSocket
    static constexpr std::size_t unread_max = 1 << 20;  // replies a WebSocket has not taken
    static constexpr std::size_t kept_max = 256;        // idempotency keys kept with their replies
};

// A connection that rcwd may tell of a reset (a WebSocket).
class Listener {
public:
    virtual ~Listener() = default;
    virtual void pushed(const std::string &text) = 0;
};

class Server {
public:
    // `payment`: whether an export is a payment.
    Server(boost::asio::io_context &io, const Settings &settings, WorkerLink &worker,
           std::function<bool(const std::string &)> payment);

    // Binds 127.0.0.1 and ::1 on one port; false with a reason when either is
    // held by another program.
    bool listen(std::string &error);
    unsigned short port() const { return port_; }
    void stop();

    // --- for the connections --------------------------------------------------
    const Gate &gate() const { return *gate_; }
    std::chrono::milliseconds idle() const { return settings_.idle; }
    // A connection's place within the limits, held while it lives; null
    // when there is none for its kind.
    using Place = std::shared_ptr<int>;
    Place enter(bool program);
    // A connection that has sent no request yet: the oldest is closed when
    // too many wait so.
    struct Unplaced {
        virtual ~Unplaced() = default;
        virtual bool placed() const = 0;
        virtual void drop() = 0;
    };
    void waiting_for_request(std::weak_ptr<Unplaced> connection);
    // Runs a call request of `owner` (a connection) for a caller the gate let
    // in; `done` gets the status, the reply and what the log may tell of it.
    // `from` is the connection it came from, told of no reset it caused
    // itself. Answers the ticket that withdraws it while it waits (0: it
    // never waits).
    using CallDone = std::function<void(unsigned status, nlohmann::json reply, std::string summary)>;
    std::uint64_t call(const std::string &body, const Gate::Verdict &caller, const void *owner,
                       WorkerLink::Alive alive, CallDone done, const Listener *from = nullptr);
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
    void answer_kept(const std::string &key, bool ran, unsigned status, const nlohmann::json &reply,
                     const std::string &summary);

    boost::asio::io_context &io_;
    Settings settings_;
    WorkerLink &worker_;
    std::function<bool(const std::string &)> payment_;
    std::optional<Gate> gate_;
    std::optional<boost::asio::ip::tcp::acceptor> v4_, v6_;
    boost::asio::steady_timer retry_;  // accepting again after running out of descriptors
    bool out_of_descriptors_ = false;
    unsigned short port_ = 0;
    std::shared_ptr<int> places_ = std::make_shared<int>(0), programs_ = std::make_shared<int>(0);
    std::list<std::weak_ptr<Unplaced>> unplaced_;
    // Idempotency keys (origin and key) with the request and its reply.
    struct Kept {
        std::string calls;
        bool finished = false;
        unsigned status = 0;
        nlohmann::json reply;
        std::string summary;
        std::vector<CallDone> waiting;
    };
    std::map<std::string, Kept> kept_;
    std::deque<std::string> kept_order_;
    std::vector<std::weak_ptr<Listener>> listeners_;
    long long resets_ = 0;
};

}  // namespace rcwd
