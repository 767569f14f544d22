// One call through rcwd (HTTP with keep-alive, and WebSocket) against the
// same call in-process, as rcwcli makes it: median and 99th percentile over
// many calls, then calls per second from 8 clients at once. First, what the
// desk contract's check of one call costs: the call prepared with the check
// (by place and by name) against the same arguments taken unchecked.
//
//   rcwd_bench [calls]     (default 10000)
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "call.h"
#include "client.h"
#include "loaded_library.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace wire = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

namespace {

const std::vector<std::string> open_args = {"i:0", "i:1", "i:2", "s:350102", "i:0", "m"};
const std::vector<std::string> call_args = {"s:350102", "s:0001", "b:32", "i:32", "b:8", "i:8", "m"};
const char call_name[] = "rcw_readopencardno_local";

json request(int id) { return {{"id", id}, {"export", call_name}, {"args", call_args}}; }

struct Figures {
    double median_us, p99_us;
};

template <class Fn> Figures measure(int calls, Fn one) {
    for (int i = 0; i < calls / 10; ++i) one(i);  // warm up
    std::vector<double> us;
    us.reserve(calls);
    for (int i = 0; i < calls; ++i) {
        auto start = Clock::now();
        one(i);
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[std::min(us.size() - 1, us.size() * 99 / 100)]};
}

void check(const json &reply) {
    if (reply.value("return", -1) != 0) {
        std::fprintf(stderr, "unexpected reply: %s\n", reply.dump().c_str());
        std::exit(1);
    }
}

class HttpClient {
public:
    explicit HttpClient(unsigned short port) : stream_(io_), host_("127.0.0.1:" + std::to_string(port)) {
        stream_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    }
    json call(const json &body) {
        wire::request<wire::string_body> req{wire::verb::post, "/call", 11};
        req.set(wire::field::host, host_);
        req.set(wire::field::content_type, "application/json");
        req.body() = body.dump();
        req.prepare_payload();
        wire::write(stream_, req);
        wire::response<wire::string_body> res;
        wire::read(stream_, buffer_, res);
        return json::parse(res.body());
    }

private:
    asio::io_context io_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::string host_;
};

class WsClient {
public:
    explicit WsClient(unsigned short port) : ws_(io_) {
        beast::get_lowest_layer(ws_).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        ws_.handshake("127.0.0.1:" + std::to_string(port), "/ws");
        ws_.text(true);
    }
    json call(const json &body) {
        ws_.write(asio::buffer(body.dump()));
        buffer_.clear();
        ws_.read(buffer_);
        return json::parse(beast::buffers_to_string(buffer_.data()));
    }

private:
    asio::io_context io_;
    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
};

template <class Client> double per_second(unsigned short port, int clients, std::chrono::seconds span) {
    std::atomic<long> done{0};
    std::atomic<bool> go{false}, stop{false};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            Client client(port);
            check(client.call(json{{"calls", {{{"export", "rcw_opendevice"}, {"args", open_args}}}}})["calls"][0]);
            while (!go) std::this_thread::yield();
            for (int i = 0; !stop; ++i) {
                check(client.call(request(c * 1000000 + i)));
                ++done;
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    auto start = Clock::now();
    go = true;
    std::this_thread::sleep_for(span);
    stop = true;
    long count = done;
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (std::thread &t : threads) t.join();
    return count / seconds;
}

void row(const char *what, const Figures &f, const Figures *base) {
    std::printf("%-34s median %8.1f us   p99 %8.1f us", what, f.median_us, f.p99_us);
    if (base != nullptr)
        std::printf("   added: median %8.1f us, p99 %8.1f us", f.median_us - base->median_us, f.p99_us - base->p99_us);
    std::printf("\n");
}

}  // namespace

int main(int argc, char **argv) {
    int calls = argc > 1 ? std::atoi(argv[1]) : 10000;
    std::printf("%d calls of %s each, after %d to warm up\n", calls, call_name, calls / 10);

    // In-process, as rcwcli: check the arguments, make the buffers, call,
    // and make the JSON object of what came back.
    rcwcalls::BackendOptions options;
    options.library = RCW_LIBRARY;
    options.sim = RCW_SIM_FOLDER;
    rcwcalls::LoadedLibrary session;
    std::string error;
    if (!session.open(options, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    auto in_process = [&](const std::string &name, const std::vector<std::string> &args) {
        rcwcalls::Invocation c = rcwcalls::prepare(name, args);
        rcwcalls::run(c, session.address(c.target->name));
        return rcwcalls::as_json(c);
    };
    check(in_process("rcw_opendevice", open_args));

    const nlohmann::json params = {{"region", "350102"}, {"branch", "0001"}, {"cardNumberSize", 32}, {"cardRegionSize", 8}};
    Figures unchecked = measure(calls, [&](int) { rcwcalls::prepare_unchecked(call_name, call_args); });
    Figures by_place = measure(calls, [&](int) { rcwcalls::prepare(call_name, call_args); });
    Figures by_name = measure(calls, [&](int) { rcwcalls::prepare_named(call_name, params); });
    row("prepared unchecked", unchecked, nullptr);
    row("prepared, checked by place", by_place, &unchecked);
    row("prepared, checked by name", by_name, &unchecked);

    Figures local = measure(calls, [&](int) { check(in_process(call_name, call_args)); });
    row("in-process (rcwcli's way)", local, nullptr);

    client::Rcwd rcwd;
    {
        HttpClient http(rcwd.port());
        check(http.call(json{{"export", "rcw_opendevice"}, {"args", open_args}}));
        row("rcwd, HTTP keep-alive", measure(calls, [&](int i) { check(http.call(request(i))); }), &local);
    }
    {
        WsClient ws(rcwd.port());
        row("rcwd, WebSocket", measure(calls, [&](int i) { check(ws.call(request(i))); }), &local);
    }
    std::printf("8 clients at once, WebSocket: %8.0f calls/s\n", per_second<WsClient>(rcwd.port(), 8, std::chrono::seconds(5)));
    std::printf("8 clients at once, HTTP:      %8.0f calls/s\n", per_second<HttpClient>(rcwd.port(), 8, std::chrono::seconds(5)));
    return 0;
}
