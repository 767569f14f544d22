#include "server.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <deque>
#include <map>

#include <boost/asio/ip/v6_only.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "exports.h"
#include "protocol.h"

namespace rcwd {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Printable ASCII only, so that a hostile field cannot forge log lines.
std::string loggable(beast::string_view text, std::size_t max = 120) {
    std::string out;
    for (char c : text.substr(0, max)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
    return out.empty() ? "-" : out;
}

std::string path_of(beast::string_view target) {
    std::size_t query = target.find('?');
    return std::string(query == beast::string_view::npos ? target : target.substr(0, query));
}

std::string text_of(const json &value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

// --- WebSocket ------------------------------------------------------------------

class WsConnection : public Listener, public std::enable_shared_from_this<WsConnection> {
public:
    WsConnection(beast::tcp_stream &&stream, Server &server, Server::Place place, std::string origin, bool events)
        : ws_(std::move(stream)), server_(server), place_(std::move(place)), origin_(std::move(origin)),
          events_(events) {}

    void accept(http::request<http::string_body> request) {
        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
        timeouts.idle_timeout = std::chrono::seconds(60);  // pinged at half of it
        timeouts.keep_alive_pings = true;
        ws_.set_option(timeouts);
        // Larger messages are read whole and refused with an answer; beyond
        // this the connection closes (1009).
        ws_.read_message_max(RequestLimits::body_max * 16);
        auto started = Clock::now();
        ws_.async_accept(request, [self = shared_from_this(), started](beast::error_code ec) {
            self->server_.log(self->origin_, "WS /ws open", ec ? 400 : 101, "", started);
            if (ec) return;
            if (self->events_) self->server_.listen_resets(self);
            self->read();
        });
    }

    void pushed(const std::string &text) override { send(text); }

private:
    void read() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

    void on_read(beast::error_code ec) {
        if (ec) return;  // closed, or a message beyond any use
        auto started = Clock::now();
        std::string text = beast::buffers_to_string(buffer_.data());
        buffer_.consume(buffer_.size());
        std::optional<Failure> refused;
        if (!ws_.got_text())
            refused = Failure{Error::bad_request, "send each request as one text message"};
        else if (text.size() > RequestLimits::body_max)
            refused = Failure{Error::too_large, "the message is larger than " + std::to_string(RequestLimits::body_max) + " bytes"};
        else if (waiting_ >= ConnectionLimits::waiting_max)
            refused = Failure{Error::busy, "more than " + std::to_string(ConnectionLimits::waiting_max) +
                                   " requests of this connection wait for their answers"};
        json doc = json::parse(text, nullptr, false);
        // {"withdraw": ID}: a request of this connection that has not run yet
        // is dropped; it is answered `withdrawn`.
        if (!refused && doc.is_object() && doc.size() == 1 && doc.contains("withdraw")) {
            auto it = tickets_.find(doc["withdraw"].dump());
            if (it != tickets_.end()) server_.withdraw(it->second);
            return read();
        }
        if (refused) {
            json id = doc.is_object() ? doc.value("id", json()) : json();
            server_.log(origin_, "WS /ws", status_of(refused->code), "error=" + std::string(name_of(refused->code)),
                        started);
            send(text_of(error_reply(id, *refused)));
        } else {
            ++waiting_;
            std::string id = doc.is_object() && doc.contains("id") ? doc["id"].dump() : "";
            std::uint64_t ticket = server_.call(
                text,
                [self = shared_from_this(), started, id](unsigned status, json reply, std::string summary) {
                    --self->waiting_;
                    if (!id.empty()) self->tickets_.erase(id);
                    self->server_.log(self->origin_, "WS /ws", status, summary, started);
                    self->send(text_of(reply));
                },
                this);
            if (ticket != 0 && !id.empty()) tickets_[id] = ticket;
        }
        read();
    }

    void send(std::string text) {
        outbox_.push_back(std::move(text));
        if (outbox_.size() == 1) write_next();
    }

    void write_next() {
        ws_.text(true);
        ws_.async_write(asio::buffer(outbox_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->outbox_.pop_front();
            if (ec) {
                self->outbox_.clear();
                return;
            }
            if (!self->outbox_.empty()) self->write_next();
        });
    }

    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    Server &server_;
    Server::Place place_;
    std::string origin_;
    bool events_;  // /ws?events=reset: told of resets (clients that expect only replies are not)
    std::deque<std::string> outbox_;
    int waiting_ = 0;
    std::map<std::string, std::uint64_t> tickets_;  // by the client's id: requests that may still wait
};

// --- HTTP -----------------------------------------------------------------------

class HttpConnection : public std::enable_shared_from_this<HttpConnection> {
public:
    // Without a place within the connection limit every request is answered
    // busy.
    HttpConnection(tcp::socket &&socket, Server &server, Server::Place place)
        : stream_(std::move(socket)), server_(server), place_(std::move(place)) {}

    void read() {
        parser_.emplace();
        parser_->body_limit(RequestLimits::body_max);
        parser_->header_limit(16 * 1024);
        stream_.expires_after(std::chrono::seconds(30));
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

private:
    using Response = http::response<http::string_body>;

    void on_read(beast::error_code ec) {
        auto started = Clock::now();
        if (ec == http::error::end_of_stream) return shut();
        if (ec == http::error::body_limit) {
            Failure f{Error::too_large, "the body is larger than " + std::to_string(RequestLimits::body_max) + " bytes"};
            return respond_error(f, "-", "POST ?", started, true);
        }
        if (ec && ec.category() == http::make_error_code(http::error::bad_version).category())
            return respond_error({Error::bad_request, "not an HTTP request"}, "-", "? ?", started, true);
        if (ec) return;
        http::request<http::string_body> request = parser_->release();
        handle(std::move(request), started);
    }

    void handle(http::request<http::string_body> &&request, Clock::time_point started) {
        Gate::Verdict verdict = server_.gate().check(request);
        std::string origin = loggable(verdict.origin);
        std::string path = path_of(request.target());
        std::string what = loggable(request.method_string()) + " " + loggable(path);
        keep_alive_ = request.keep_alive();
        preflight_ = request.method() == http::verb::options;
        upgrade_ = websocket::is_upgrade(request);
        if (!place_)
            return respond_error({Error::busy, "too many connections"}, origin, what, started, true);
        if (!verdict.allowed) return respond_error({Error::forbidden, verdict.reason}, origin, what, started, true);

        Response response{http::status::ok, request.version()};
        server_.gate().answer_cors(verdict, response);
        if (request.method() == http::verb::options) {
            response.result(http::status::no_content);
            response.set(http::field::allow, "GET, POST, OPTIONS");
            server_.gate().answer_preflight(verdict, request, response);
            return write(std::move(response), origin, what, "", started, false);
        }
        if (path == "/ws" && websocket::is_upgrade(request)) {
            bool events = std::string(request.target()).find("?events=reset") != std::string::npos;
            std::make_shared<WsConnection>(std::move(stream_), server_, std::move(place_), verdict.origin, events)
                ->accept(std::move(request));
            return;
        }
        auto answer = [&](const char *method, auto body) {
            if (request.method_string() != method)
                return respond_error({Error::bad_method, "use " + std::string(method)}, origin, what, started, false,
                                     &verdict);
            body();
        };
        if (path == "/health")
            return answer("GET", [&] { reply_json(std::move(response), server_.health(), origin, what, "", started); });
        if (path == "/exports")
            return answer("GET", [&] {
                reply_json(std::move(response), rcwcalls::exports_json(), origin, what, "", started);
            });
        if (path == "/call")
            return answer("POST", [&] {
                auto shared = std::make_shared<Response>(std::move(response));
                server_.call(request.body(), [self = shared_from_this(), shared, origin, what, started](
                                                 unsigned status, json reply, std::string summary) {
                    shared->result(status);
                    self->reply_json(std::move(*shared), reply, origin, what, summary, started);
                });
            });
        respond_error({Error::not_found, "no such path: try /call, /ws, /health or /exports"}, origin, what, started,
                      false, &verdict);
    }

    void reply_json(Response &&response, const json &body, const std::string &origin, const std::string &what,
                    const std::string &summary, Clock::time_point started) {
        response.set(http::field::content_type, "application/json; charset=utf-8");
        response.body() = text_of(body);
        write(std::move(response), origin, what, summary, started, false);
    }

    void respond_error(const Failure &failure, const std::string &origin, const std::string &what,
                       Clock::time_point started, bool close, const Gate::Verdict *verdict = nullptr) {
        Response response{static_cast<http::status>(status_of(failure.code)), 11};
        // A refusal (busy, forbidden, ...) is readable by any page, so that a
        // page can tell rcwd's refusal from another program on the port.
        if (verdict != nullptr) server_.gate().answer_cors(*verdict, response);
        else if (!preflight_) response.set(http::field::access_control_allow_origin, "*");
        // A refused WebSocket handshake carries no body: clients read the
        // status alone.
        if (!upgrade_) {
            response.set(http::field::content_type, "application/json; charset=utf-8");
            response.body() = text_of(error_reply(nullptr, failure));
        }
        write(std::move(response), origin, what, "error=" + std::string(name_of(failure.code)), started, close);
    }

    void write(Response &&response, const std::string &origin, const std::string &what, const std::string &summary,
               Clock::time_point started, bool close) {
        close = close || !keep_alive_;
        response.keep_alive(!close);
        response.set(http::field::cache_control, "no-store");
        response.prepare_payload();
        auto shared = std::make_shared<Response>(std::move(response));
        server_.log(origin, what, shared->result_int(), summary, started);
        stream_.expires_after(std::chrono::seconds(30));
        http::async_write(stream_, *shared, [self = shared_from_this(), shared, close](beast::error_code ec, std::size_t) {
            if (ec) return;
            if (close) return self->drain();
            self->read();
        });
    }

    void shut() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }

    // Reads what the client still sends until it closes, so that closing
    // does not reset the connection before the client has read the answer.
    void drain() {
        shut();
        stream_.expires_after(std::chrono::seconds(2));
        buffer_.consume(buffer_.size());
        stream_.async_read_some(buffer_.prepare(16 * 1024), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return;
            self->buffer_.consume(self->buffer_.size());
            self->drain();
        });
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    Server &server_;
    Server::Place place_;
    bool keep_alive_ = false;
    bool upgrade_ = false;
    bool preflight_ = false;
};

}  // namespace

Server::Server(asio::io_context &io, const Settings &settings, WorkerLink &worker)
    : io_(io), settings_(settings), worker_(worker) {}

bool Server::listen(std::string &error) {
    auto open = [&](std::optional<tcp::acceptor> &acceptor, const char *address, unsigned short port,
                    beast::error_code &ec) {
        tcp::endpoint endpoint(asio::ip::make_address(address), port);
        acceptor.emplace(io_);
        acceptor->open(endpoint.protocol(), ec);
        if (!ec && endpoint.address().is_v6()) acceptor->set_option(asio::ip::v6_only(true), ec);
        if (!ec) platform::prepare_listener(*acceptor, ec);
        if (!ec) acceptor->bind(endpoint, ec);
        if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
        if (ec) acceptor.reset();
    };
    beast::error_code ec;
    open(v4_, "127.0.0.1", settings_.port, ec);
    if (ec) {
        error = "127.0.0.1:" + std::to_string(settings_.port) + ": " + ec.message();
        return false;
    }
    port_ = v4_->local_endpoint().port();
    open(v6_, "::1", port_, ec);
    if (ec) std::fprintf(stderr, "rcwd: not listening on [::1]:%u (%s)\n", port_, ec.message().c_str());
    gate_.emplace(settings_.origins, port_);
    accept(*v4_);
    if (v6_) accept(*v6_);
    return true;
}

void Server::accept(tcp::acceptor &acceptor) {
    acceptor.async_accept([this, &acceptor](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
        if (!ec) std::make_shared<HttpConnection>(std::move(socket), *this, enter())->read();
        accept(acceptor);
    });
}

Server::Place Server::enter() {
    if (*connections_ >= ConnectionLimits::connections_max) return nullptr;
    ++*connections_;
    // The count may outlive the server: connections go when the I/O context does.
    std::shared_ptr<int> count = connections_;
    return Place(count.get(), [count](int *) { --*count; });
}

void Server::stop() {
    beast::error_code ignored;
    if (v4_) v4_->close(ignored);
    if (v6_) v6_->close(ignored);
}

std::uint64_t Server::call(const std::string &body, CallDone done, const Listener *from) {
    auto request = std::make_shared<CallRequest>();
    Failure failure;
    if (!read_request(body, *request, failure)) {
        done(status_of(failure.code), error_reply(request->id, failure), "error=" + std::string(name_of(failure.code)));
        return 0;
    }
    return worker_.submit(request->calls, [this, request, done, from](WorkerLink::Outcome outcome) {
        std::string exports, returns;
        if (!outcome.ok && (outcome.failure.code == Error::worker_failed || outcome.failure.code == Error::deadline ||
                            outcome.failure.code == Error::outcome_unknown))
            reset("worker_replaced", from);
        for (const json &c : outcome.ok ? outcome.results : json::array())
            if (c.is_object() && c.value("export", "") == "rcw_closedevice") {
                reset("reader_closed", from);
                break;
            }
        if (!outcome.ok) {
            for (const json &c : request->calls) exports += (exports.empty() ? "" : ",") + c["export"].get<std::string>();
            done(status_of(outcome.failure.code), error_reply(request->id, outcome.failure),
                 "exports=" + exports + " error=" + std::string(name_of(outcome.failure.code)));
            return;
        }
        json answer = reply(*request, outcome.results);
        summary(answer, exports, returns);
        done(200, answer, "exports=" + exports + " returns=" + returns);
    });
}

void Server::prune() {
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                    [](const std::weak_ptr<Listener> &l) { return l.expired(); }),
                     listeners_.end());
}

void Server::listen_resets(const std::shared_ptr<Listener> &listener) {
    prune();
    listeners_.push_back(listener);
}

void Server::reset(const char *reason, const Listener *from) {
    ++resets_;
    std::string event = text_of({{"event", "reset"}, {"reason", reason}, {"resets", resets_}});
    prune();
    for (const std::weak_ptr<Listener> &l : listeners_)
        if (auto listener = l.lock(); listener && listener.get() != from) listener->pushed(event);
}

json Server::health() const {
    return {{"version", RCWD_VERSION},
            {"protocol", PROTOCOL_VERSION},
            {"library", worker_.bound() ? "bound" : "unbound"},
            {"worker", {{"pid", worker_.pid()}, {"restarts", worker_.restarts()}}},
            {"resets", resets_}};
}

void Server::log(const std::string &origin, const std::string &what, unsigned status, const std::string &summary,
                 Clock::time_point started) const {
    std::time_t now = std::time(nullptr);
    char when[32] = {};
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
    long long us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started).count();
    std::string line = std::string(when) + " origin=" + (origin.empty() ? "-" : origin) + " " + what + " " +
                       std::to_string(status) + (summary.empty() ? "" : " " + summary) + " " + std::to_string(us) +
                       "us\n";
    std::fputs(line.c_str(), stderr);
}

}  // namespace rcwd
