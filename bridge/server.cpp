#include "server.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <deque>
#include <map>

#include <boost/asio/ip/v6_only.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "contract_in_use.h"
#include "peer.h"
#include "protocol.h"

namespace rcwd {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

namespace {

// Printable ASCII without blanks, so that a hostile field cannot forge log
// lines or fields.
std::string loggable(beast::string_view text, std::size_t max = 120) {
    std::string out;
    for (char c : text.substr(0, max)) out += (c > 0x20 && c < 0x7f) ? c : '?';
    return out.empty() ? "-" : out;
}

std::string path_of(beast::string_view target) {
    std::size_t query = target.find('?');
    return std::string(query == beast::string_view::npos ? target : target.substr(0, query));
}

// What the log says of a request: known methods and routes only, never
// what a caller made up.
std::string route_of(const http::request_header<> &request, const std::string &path) {
    std::string method = request.method() == http::verb::unknown ? "?" : std::string(request.method_string());
    bool known = path == "/call" || path == "/ws" || path == "/health" || path == "/exports";
    return method + " " + (known ? path : "(other path)");
}

std::string text_of(const json &value) { return value.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string error_name(Error e) { return std::string(name_of(e)); }

// --- WebSocket ------------------------------------------------------------------

class WsConnection : public Listener, public std::enable_shared_from_this<WsConnection> {
public:
    WsConnection(beast::tcp_stream &&stream, Server &server, Server::Place place, Gate::Verdict caller, bool events)
        : ws_(std::move(stream)), idle_(ws_.get_executor()), server_(server), place_(std::move(place)),
          caller_(std::move(caller)), origin_(loggable(caller_.origin)), events_(events) {}

    void accept(http::request<http::string_body> request) {
        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout timeouts = websocket::stream_base::timeout::suggested(beast::role_type::server);
        timeouts.idle_timeout = std::chrono::seconds(60);  // pinged at half of it: a vanished peer
        timeouts.keep_alive_pings = true;
        ws_.set_option(timeouts);
        // Larger messages are read whole and refused with an answer; beyond
        // this the connection closes (1009).
        ws_.read_message_max(RequestLimits::body_max * 16);
        // The handshake's reply carries the page's CORS fields as every reply does.
        std::string origin = caller_.origin;
        ws_.set_option(websocket::stream_base::decorator([origin](websocket::response_type &response) {
            if (!origin.empty()) {
                response.set(http::field::access_control_allow_origin, origin);
                response.set(http::field::vary, "Origin");
            }
        }));
        auto started = Clock::now();
        ws_.async_accept(request, [self = shared_from_this(), started](beast::error_code ec) {
            self->server_.log(self->origin_, "WS /ws open", ec ? 400 : 101, "", started);
            if (ec) return;
            if (self->events_) self->server_.listen_resets(self);
            self->watch_idle();
            self->read();
        });
    }

    void pushed(const std::string &text) override { send(text); }

private:
    // Without a request (pings do not count) the connection closes after the
    // idle time; while requests wait it does not.
    void watch_idle() {
        if (waiting_ > 0) {
            idle_.cancel();
            return;
        }
        idle_.expires_after(server_.idle());
        idle_.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (ec || self->waiting_ > 0) return;
            self->server_.log(self->origin_, "WS /ws", 408, "closed=idle", Clock::now());
            self->close_now();
        });
    }

    void close_now() {
        *gone_ = true;
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
        idle_.cancel();
    }

    void read() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

    void on_read(beast::error_code ec) {
        if (ec) {
            // Closed, or a message beyond any use: what still waits is dropped unrun.
            *gone_ = true;
            idle_.cancel();
            return;
        }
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
            watch_idle();
            return read();
        }
        if (refused) {
            json id = doc.is_object() ? doc.value("id", json()) : json();
            server_.log(origin_, "WS /ws", status_of(refused->code), "error=" + error_name(refused->code), started);
            send(text_of(error_reply(id, *refused)));
        } else {
            ++waiting_;
            std::weak_ptr<bool> gone = gone_;
            std::string id = doc.is_object() && doc.contains("id") ? doc["id"].dump() : "";
            std::uint64_t ticket = server_.call(
                text, caller_, this, [gone] { auto g = gone.lock(); return g && !*g; },
                [self = shared_from_this(), started, id](unsigned status, json reply, std::string summary) {
                    --self->waiting_;
                    if (!id.empty()) self->tickets_.erase(id);
                    self->server_.log(self->origin_, "WS /ws", status, summary, started);
                    self->send(text_of(reply));
                    self->watch_idle();
                },
                this);
            if (ticket != 0 && !id.empty()) tickets_[id] = ticket;
        }
        watch_idle();
        read();
    }

    void send(std::string text) {
        if (*gone_) return;
        unread_ += text.size();
        outbox_.push_back(std::move(text));
        // A client that does not read its replies is closed, not buffered for.
        if (unread_ - outbox_.front().size() > ConnectionLimits::unread_max) {
            server_.log(origin_, "WS /ws", 507, "closed=replies_not_read", Clock::now());
            outbox_.clear();
            unread_ = 0;
            return close_now();
        }
        if (outbox_.size() == 1) write_next();
    }

    void write_next() {
        ws_.text(true);
        ws_.async_write(asio::buffer(outbox_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (self->outbox_.empty()) return;
            self->unread_ -= self->outbox_.front().size();
            self->outbox_.pop_front();
            if (ec) {
                self->outbox_.clear();
                self->unread_ = 0;
                return;
            }
            if (!self->outbox_.empty()) self->write_next();
        });
    }

    websocket::stream<beast::tcp_stream> ws_;
    asio::steady_timer idle_;
    beast::flat_buffer buffer_;
    Server &server_;
    Server::Place place_;
    Gate::Verdict caller_;
    std::string origin_;
    bool events_;  // /ws?events=reset: told of resets (clients that expect only replies are not)
    std::map<std::string, std::uint64_t> tickets_;  // by the client's id: requests that may still wait
    std::deque<std::string> outbox_;
    std::size_t unread_ = 0;  // bytes in the outbox
    int waiting_ = 0;
    std::shared_ptr<bool> gone_ = std::make_shared<bool>(false);
};

// --- HTTP -----------------------------------------------------------------------

class HttpConnection : public std::enable_shared_from_this<HttpConnection>, public Server::Unplaced {
public:
    HttpConnection(tcp::socket &&socket, Server &server) : stream_(std::move(socket)), server_(server) {}

    // Settles who connected; an unknown peer is asked again at its first request.
    void settle(const platform::Peer &peer) {
        if (peer.user == platform::Peer::unknown) return;
        peer_checked_ = true;
        if (peer.user == platform::Peer::other_user)
            refusal_ = Failure{Error::forbidden, "rcwd serves only the user it runs for"};
    }

    void read() {
        parser_.emplace();
        parser_->body_limit(RequestLimits::body_max);
        parser_->header_limit(16 * 1024);
        // The whole next request must arrive within the idle time.
        stream_.expires_after(first_ ? std::min<std::chrono::milliseconds>(server_.idle(), std::chrono::seconds(10))
                                     : server_.idle());
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code ec, std::size_t) { self->on_read(ec); });
    }

    bool placed() const override { return !first_; }
    void drop() override {
        beast::error_code ignored;
        stream_.socket().close(ignored);
    }

private:
    using Response = http::response<http::string_body>;

    void on_read(beast::error_code ec) {
        auto started = Clock::now();
        first_ = false;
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
        std::string what = route_of(request, path);
        keep_alive_ = request.keep_alive();
        preflight_ = request.method() == http::verb::options;
        upgrade_ = websocket::is_upgrade(request);
        if (!peer_checked_) {
            // Not known at accept: asked again now that its first request
            // has come, when the peer's socket is surely its own (Wine hands
            // a process its socket only when the process first uses it).
            beast::error_code ignored;
            tcp::socket &socket = stream_.socket();
            platform::Peer peer = platform::peer_of(socket.local_endpoint(ignored), socket.remote_endpoint(ignored));
            settle(peer);
            if (peer.user == platform::Peer::unknown)
                refusal_ = Failure{Error::forbidden, "rcwd cannot tell who connected (" + peer.detail + ")"};
            peer_checked_ = true;
        }
        if (refusal_) return respond_error(*refusal_, origin, what, started, true);
        if (!verdict.allowed) return respond_error({Error::forbidden, verdict.reason}, origin, what, started, true);
        if (!place_) place_ = server_.enter(verdict.origin.empty());
        if (!place_) {
            std::string whose = verdict.origin.empty() ? "local programs" : "pages";
            return respond_error({Error::busy, "every place for " + whose + " is taken: try again shortly"}, origin,
                                 what, started, true, &verdict);
        }

        Response response{http::status::ok, request.version()};
        server_.gate().answer_cors(verdict, response);
        if (request.method() == http::verb::options) {
            response.result(http::status::no_content);
            response.set(http::field::allow, "GET, POST, OPTIONS");
            server_.gate().answer_preflight(verdict, request, response);
            return write(std::move(response), origin, what, "", started, false);
        }
        if (path == "/ws" && upgrade_) {
            bool events = std::string(request.target()).find("?events=reset") != std::string::npos;
            std::make_shared<WsConnection>(std::move(stream_), server_, std::move(place_), verdict, events)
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
                reply_json(std::move(response), rcwcalls::contract().document, origin, what, "", started);
            });
        if (path == "/call")
            return answer("POST", [&] {
                auto shared = std::make_shared<Response>(std::move(response));
                std::weak_ptr<HttpConnection> weak = weak_from_this();
                server_.call(
                    request.body(), verdict, this, [weak] { auto self = weak.lock(); return self && self->connected(); },
                    [self = shared_from_this(), shared, origin, what, started](unsigned status, json reply,
                                                                              std::string summary) {
                        shared->result(status);
                        self->reply_json(std::move(*shared), reply, origin, what, summary, started);
                    });
            });
        respond_error({Error::not_found, "no such path: try /call, /ws, /health or /exports"}, origin, what, started,
                      false, &verdict);
    }

    // Whether the client is still there: a closed connection reads as its end
    // at once, an open one as nothing to read yet.
    bool connected() {
        tcp::socket &socket = stream_.socket();
        beast::error_code ec;
        bool blocking = !socket.non_blocking();
        socket.non_blocking(true, ec);
        char byte;
        socket.receive(asio::buffer(&byte, 1), tcp::socket::message_peek, ec);
        if (blocking) socket.non_blocking(false, ec);
        return !ec || ec == asio::error::would_block || ec == asio::error::try_again;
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
        write(std::move(response), origin, what, "error=" + error_name(failure.code), started, close);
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
            if (close) return self->drain(Clock::now() + std::chrono::seconds(2));
            self->read();
        });
    }

    void shut() {
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    }

    // Reads what the client still sends until it closes, so that closing
    // does not reset the connection before the client has read the answer;
    // for two seconds at most, however it trickles.
    void drain(Clock::time_point until) {
        shut();
        stream_.expires_at(until);
        buffer_.consume(buffer_.size());
        stream_.async_read_some(buffer_.prepare(16 * 1024),
                                [self = shared_from_this(), until](beast::error_code ec, std::size_t) {
                                    if (ec) return;
                                    self->buffer_.consume(self->buffer_.size());
                                    self->drain(until);
                                });
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    Server &server_;
    std::optional<Failure> refusal_;  // another user's program, or one nobody can name
    bool peer_checked_ = false;
    Server::Place place_;
    bool first_ = true;
    bool keep_alive_ = false;
    bool upgrade_ = false;
    bool preflight_ = false;
};

bool held_by_another(const beast::error_code &ec) {
    return ec == asio::error::address_in_use || ec == asio::error::access_denied;
}

}  // namespace

Server::Server(asio::io_context &io, const Settings &settings, WorkerLink &worker,
               std::function<bool(const std::string &)> payment)
    : io_(io), settings_(settings), worker_(worker), payment_(std::move(payment)), retry_(io) {
    worker_.idle_replaced = [this] { reset("worker_replaced", nullptr); };
}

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
    // Both families on one port, or none: a program holding the other one
    // would get the requests of whoever asks for "localhost" there. Any free
    // port (0) is tried a few times for one free in both.
    for (int attempt = 0; attempt < (settings_.port == 0 ? 8 : 1); ++attempt) {
        beast::error_code ec;
        open(v4_, "127.0.0.1", settings_.port, ec);
        if (ec) {
            error = "127.0.0.1:" + std::to_string(settings_.port) + ": " + ec.message() +
                    (held_by_another(ec) ? " (another program holds it)" : "");
            return false;
        }
        port_ = v4_->local_endpoint().port();
        open(v6_, "::1", port_, ec);
        if (!ec) break;
        if (!held_by_another(ec)) {
            // No IPv6 on this machine: nobody can hold ::1 either.
            std::fprintf(stderr, "rcwd: no [::1]:%u on this machine (%s): 127.0.0.1 only\n", port_,
                         ec.message().c_str());
            break;
        }
        v4_.reset();
        if (settings_.port != 0 || attempt == 7) {
            error = "[::1]:" + std::to_string(port_) + ": " + ec.message() +
                    " (another program holds it; rcwd serves 127.0.0.1 and ::1 together or not at all)";
            return false;
        }
    }
    gate_.emplace(settings_.origins, port_);
    accept(*v4_);
    if (v6_) accept(*v6_);
    return true;
}

void Server::accept(tcp::acceptor &acceptor) {
    acceptor.async_accept([this, &acceptor](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
        if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
            ec == asio::error::no_memory) {
            // Out of descriptors: waiting connections stay in the backlog,
            // rcwd tries again shortly instead of spinning.
            if (!out_of_descriptors_)
                std::fprintf(stderr, "rcwd: cannot accept connections (%s); trying again\n", ec.message().c_str());
            out_of_descriptors_ = true;
            retry_.expires_after(std::chrono::milliseconds(100));
            retry_.async_wait([this, &acceptor](beast::error_code e) {
                if (!e && acceptor.is_open()) accept(acceptor);
            });
            return;
        }
        out_of_descriptors_ = false;
        if (!ec) {
            // Who connected, asked at once: another user's connections are
            // kept apart (a few, to be told `forbidden`), so that they can
            // never push the desk user's waiting connections out.
            beast::error_code ignored;
            platform::Peer peer = platform::peer_of(socket.local_endpoint(ignored), socket.remote_endpoint(ignored));
            bool stranger = peer.user == platform::Peer::other_user;
            strangers_.remove_if([](const std::weak_ptr<Unplaced> &c) { return c.expired(); });
            if (stranger && strangers_.size() >= static_cast<std::size_t>(ConnectionLimits::strangers_max)) {
                socket.close(ignored);
            } else {
                auto connection = std::make_shared<HttpConnection>(std::move(socket), *this);
                connection->settle(peer);
                if (stranger)
                    strangers_.push_back(connection);
                else
                    waiting_for_request(connection);
                connection->read();
            }
        }
        accept(acceptor);
    });
}

void Server::waiting_for_request(std::weak_ptr<Unplaced> connection) {
    std::size_t live = 0;
    for (auto it = unplaced_.begin(); it != unplaced_.end();) {
        auto c = it->lock();
        if (!c || c->placed())
            it = unplaced_.erase(it);
        else
            ++live, ++it;
    }
    // The oldest waiting one goes: a flood of idle connections cannot keep a
    // page's fresh one out.
    if (live >= static_cast<std::size_t>(ConnectionLimits::unplaced_max)) {
        if (auto oldest = unplaced_.front().lock()) oldest->drop();
        unplaced_.pop_front();
    }
    unplaced_.push_back(std::move(connection));
}

Server::Place Server::enter(bool program) {
    if (*places_ >= ConnectionLimits::connections_max) return nullptr;
    if (program && *programs_ >= ConnectionLimits::programs_max) return nullptr;
    ++*places_;
    if (program) ++*programs_;
    // The counts may outlive the server: connections go when the I/O context does.
    std::shared_ptr<int> places = places_, programs = programs_;
    return Place(places.get(), [places, programs, program](int *) {
        --*places;
        if (program) --*programs;
    });
}

void Server::stop() {
    beast::error_code ignored;
    if (v4_) v4_->close(ignored);
    if (v6_) v6_->close(ignored);
    retry_.cancel();
}

std::uint64_t Server::call(const std::string &body, const Gate::Verdict &caller, const void *owner,
                           WorkerLink::Alive alive, CallDone done, const Listener *from) {
    auto request = std::make_shared<CallRequest>();
    Failure failure;
    if (!read_request(body, *request, failure)) {
        done(status_of(failure.code), error_reply(request->id, failure), "error=" + error_name(failure.code));
        return 0;
    }
    std::string exports;
    for (const json &c : request->calls) exports += (exports.empty() ? "" : ",") + c["export"].get<std::string>();
    // What this origin's pages may call; local programs may call all.
    if (caller.rights != nullptr)
        for (const json &c : request->calls) {
            std::string name = c["export"].get<std::string>();
            bool payment = payment_ && payment_(name);
            if (!caller.rights->may_call(name, payment)) {
                Failure f{Error::forbidden, "pages of " + caller.rights->origin + " may not call " + name +
                                                (payment && !caller.rights->payment ? " (a payment)" : "")};
                done(status_of(f.code), error_reply(request->id, f), "exports=" + exports + " error=forbidden");
                return 0;
            }
        }
    // A repeated idempotency key gets the first reply, and nothing runs again.
    std::string key;
    if (!request->idempotency_key.empty()) {
        // The gate matches origins whatever their case: so are their keys.
        std::string origin = caller.origin;
        for (char &c : origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        key = origin + " " + request->idempotency_key;
        std::string calls = request->calls.dump();
        auto it = kept_.find(key);
        if (it != kept_.end()) {
            if (it->second.calls != calls) {
                Failure f{Error::bad_request, "this idempotency_key was given with other calls"};
                done(status_of(f.code), error_reply(request->id, f), "error=bad_request");
                return 0;
            }
            auto replay = [request, done](unsigned status, json reply, std::string summary) {
                reply["id"] = request->id;
                reply["replayed"] = true;
                done(status, reply, summary + " replayed");
            };
            if (it->second.finished)
                replay(it->second.status, it->second.reply, it->second.summary);
            else
                it->second.waiting.push_back(replay);
            return 0;
        }
        while (kept_order_.size() >= ConnectionLimits::kept_max) {
            auto oldest = kept_.find(kept_order_.front());
            if (oldest != kept_.end() && !oldest->second.finished) break;  // still running: kept
            if (oldest != kept_.end()) kept_.erase(oldest);
            kept_order_.pop_front();
        }
        if (kept_order_.size() >= ConnectionLimits::kept_max) {
            Failure f{Error::busy, "too many requests with idempotency keys are running"};
            done(status_of(f.code), error_reply(request->id, f), "error=busy");
            return 0;
        }
        kept_[key].calls = calls;
        kept_order_.push_back(key);
        // Dropped unrun with its connection: the key is free again, unless a
        // repeat waits for it, on whose behalf it runs.
        alive = [this, key, alive] {
            if (!alive || alive()) return true;
            auto it = kept_.find(key);
            if (it != kept_.end() && !it->second.waiting.empty()) return true;
            if (it != kept_.end()) kept_.erase(it);
            return false;
        };
    }
    return worker_.submit(owner, request->calls, alive, [this, request, done, key, exports, from](WorkerLink::Outcome outcome) {
        if (!outcome.ok && (outcome.failure.code == Error::worker_failed || outcome.failure.code == Error::deadline ||
                            outcome.failure.code == Error::outcome_unknown))
            reset("worker_replaced", from);
        for (const json &c : outcome.ok ? outcome.results : json::array())
            if (c.is_object() && c.value("export", "") == "rcw_closedevice" && c.contains("return")) {
                reset("reader_closed", from);
                break;
            }
        unsigned status = 200;
        json answer;
        std::string said;
        if (outcome.ok) {
            answer = reply(*request, outcome.results);
            std::string names, returns;
            summary(answer, names, returns);
            said = "exports=" + names + " returns=" + returns;
        } else {
            status = status_of(outcome.failure.code);
            answer = error_reply(request->id, outcome.failure);
            // What ran before the worker failed is reported with the error.
            if (request->sequence && !outcome.results.empty()) answer["calls"] = outcome.results;
            said = "exports=" + exports + " error=" + error_name(outcome.failure.code);
        }
        if (!key.empty()) answer_kept(key, outcome.ok || outcome.failure.code != Error::busy, status, answer, said);
        done(status, answer, said);
    });
}

void Server::answer_kept(const std::string &key, bool ran, unsigned status, const json &reply,
                         const std::string &summary) {
    auto it = kept_.find(key);
    if (it == kept_.end()) return;
    std::vector<CallDone> waiting = std::move(it->second.waiting);
    if (ran) {
        it->second = {it->second.calls, true, status, reply, summary, {}};
    } else {
        kept_.erase(it);  // nothing ran: the key is free again
    }
    for (CallDone &w : waiting) w(status, reply, summary);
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
    json h = {{"version", RCWD_VERSION},
              {"protocol", PROTOCOL_VERSION},
              {"library", worker_.bound() ? "bound" : "unbound"},
              {"worker", {{"pid", worker_.pid()}, {"restarts", worker_.restarts()}}},
              {"resets", resets_}};
    if (!worker_.bound()) {
        std::string reason = worker_.unbound_reason();
        h["message"] = reason.substr(0, reason.find('\n'));
    }
    return h;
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
    // As it happens, whatever standard error is (a console, a pipe, a file).
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace rcwd
