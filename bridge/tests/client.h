// A client of rcwd written on Boost.Beast, as a local program or a page's
// browser would talk to it, and rcwd started as its own process.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <nlohmann/json.hpp>

#include "platform/os.h"

namespace client {

using Fields = std::vector<std::pair<std::string, std::string>>;

// rcwd started with `args` (after --port 0); stopped with SIGTERM when the
// object goes, unless stop() was called.
class Rcwd {
public:
    explicit Rcwd(const std::vector<std::string> &args = {});
    ~Rcwd();
    unsigned short port() const { return port_; }
    long pid() const { return process_ ? process_->id() : 0; }
    // SIGTERM; the exit status, or -1 when it did not exit by itself in time.
    int stop();
    // What it wrote to standard error so far.
    std::string log() const;

private:
    std::unique_ptr<rcw::os::Child> process_;
    unsigned short port_ = 0;
    std::string log_file_;
};

struct HttpReply {
    unsigned status = 0;
    std::map<std::string, std::string> fields;  // names in lower case
    std::string body;
    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
    std::string field(const std::string &name) const {
        auto it = fields.find(name);
        return it == fields.end() ? "" : it->second;
    }
};

// One request on a connection of its own to `address`. `fields` come after
// Host, which is 127.0.0.1:port unless `fields` hold a "Host".
HttpReply http(unsigned short port, const std::string &method, const std::string &target,
               const std::string &body = "", const Fields &fields = {}, const std::string &address = "127.0.0.1");
nlohmann::json post_call(unsigned short port, const nlohmann::json &request, unsigned *status = nullptr);

// A WebSocket to /ws.
class WebSocket {
public:
    // Opens it; refused() tells when the handshake was declined, with the
    // HTTP status of the refusal.
    WebSocket(unsigned short port, const Fields &fields = {});
    ~WebSocket();
    bool refused() const { return refusal_ != 0; }
    unsigned refusal() const { return refusal_; }
    void send(const std::string &text, bool binary = false);
    std::string receive();
    // Reads until rcwd closes the WebSocket, for `limit` at most; whether it did.
    bool closed_within(std::chrono::seconds limit);
    nlohmann::json call(const nlohmann::json &request);

private:
    boost::asio::io_context io_;
    std::unique_ptr<boost::beast::websocket::stream<boost::beast::tcp_stream>> ws_;
    unsigned refusal_ = 0;
};

// The machine's first address that is not a loopback one ("" when none).
std::string outside_address();

}  // namespace client
