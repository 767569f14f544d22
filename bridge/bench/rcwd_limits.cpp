// What rcwd's limits cost and keep: the peer lookup per connection, rcwd's
// memory while a WebSocket client sends requests and never reads a reply,
// and how long a page's request takes while 100 slow connections of one
// local program hold on, against none. Bounded: each figure from a fixed
// number of rounds.
//
//   rcwd_limits [rounds]     (default 2000)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <nlohmann/json.hpp>

#include "client.h"
#include "peer.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double p99(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * 99 / 100)];
}

long rss_kib(long pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

void peer_lookup(int rounds) {
    asio::io_context io;
    tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    tcp::socket client(io), server(io);
    client.connect(acceptor.local_endpoint());
    acceptor.accept(server);
    std::vector<double> us;
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        rcwd::platform::Peer peer = rcwd::platform::peer_of(server.local_endpoint(), server.remote_endpoint());
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (peer.user != rcwd::platform::Peer::own_user) std::printf("peer not recognised: %s\n", peer.detail.c_str());
    }
    std::printf("peer lookup per connection: median %.1f us, p99 %.1f us (%d lookups)\n", median(us), p99(us), rounds);
}

void unread_replies() {
    client::Rcwd rcwd;
    client::WebSocket ws(rcwd.port());
    long before = rss_kib(rcwd.pid()), most = before;
    nlohmann::json request = {{"export", "rcw_getpsamid"}, {"args", {"b:64", "i:64", "i:0", "m"}}};
    std::string text = request.dump();
    int sent = 0;
    try {
        for (; sent < 200000; ++sent) {
            ws.send(text);
            if (sent % 1000 == 0) most = std::max(most, rss_kib(rcwd.pid()));
        }
    } catch (const std::exception &) {
    }
    most = std::max(most, rss_kib(rcwd.pid()));
    std::printf("a client that never reads: rcwd's memory %ld KiB before, at most %ld KiB; closed after %d requests\n",
                before, most, sent);
}

double page_waits(unsigned short port, int rounds) {
    std::vector<double> us;
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        client::HttpReply h = client::http(port, "GET", "/health", "", {{"Origin", "https://his.example"}});
        us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        if (h.status != 200) std::printf("a page's request got %u\n", h.status);
    }
    return median(us);
}

void slow_neighbours(int rounds) {
    client::Rcwd rcwd({"--allow-origin", "https://his.example"});
    double alone = page_waits(rcwd.port(), rounds);
    asio::io_context io;
    std::vector<std::unique_ptr<tcp::socket>> slow;
    for (int i = 0; i < 100; ++i) {
        slow.push_back(std::make_unique<tcp::socket>(io));
        slow.back()->connect({asio::ip::make_address("127.0.0.1"), rcwd.port()});
        // A request that never ends, as a slow client's.
        boost::system::error_code ignored;
        asio::write(*slow.back(), asio::buffer(std::string("GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n")), ignored);
    }
    double held = page_waits(rcwd.port(), rounds);
    std::printf("a page's request (connect, GET /health, reply): median %.0f us alone, %.0f us beside 100 slow "
                "connections (%d requests each)\n",
                alone, held, rounds);
}

}  // namespace

int main(int argc, char **argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 2000;
    peer_lookup(rounds * 5);
    slow_neighbours(rounds);
    unread_replies();
    return 0;
}
