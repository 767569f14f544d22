#include "client.h"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

namespace client {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace wire = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

Rcwd::Rcwd(const std::vector<std::string> &args) {
    static int count = 0;
    log_file_ = "rcwd-" + std::to_string(rcw::os::process_id()) + "-" + std::to_string(++count) + ".log";
    std::vector<std::string> words = {"--port", "0"};
    words.insert(words.end(), args.begin(), args.end());
    rcw::os::ChildOptions options;
    options.pipe_input = false;
    options.error_file = log_file_;
    std::string error;
    process_ = rcw::os::Child::start(RCWD, words, options, error);
    if (process_ == nullptr) throw std::runtime_error(error);
    // The first line names the port.
    std::string line;
    char c;
    while (rcw::os::read_some(process_->output(), &c, 1) == 1 && c != '\n') line += c;
    rcw::os::close_handle(process_->take_output());
    std::smatch m;
    if (!std::regex_search(line, m, std::regex(":([0-9]+)$")))
        throw std::runtime_error("rcwd did not say its port: \"" + line + "\"\n" + log());
    port_ = static_cast<unsigned short>(std::stoi(m[1]));
}

// Whatever stop() left running is killed with the child.
Rcwd::~Rcwd() {
    if (process_ != nullptr) stop();
}

int Rcwd::stop() {
    if (process_ == nullptr || !process_->request_stop()) return -1;
    if (!process_->wait(std::chrono::seconds(20))) return -1;
    int status = process_->exit_status();
    process_.reset();
    return status;
}

std::string Rcwd::log() const {
    std::ifstream in(log_file_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

bool has_field(const Fields &fields, const std::string &name) {
    for (const auto &f : fields)
        if (beast::iequals(f.first, name)) return true;
    return false;
}

}  // namespace

HttpReply http(unsigned short port, const std::string &method, const std::string &target, const std::string &body,
               const Fields &fields, const std::string &address) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    stream.expires_after(std::chrono::seconds(60));
    stream.connect(tcp::endpoint(asio::ip::make_address(address), port));
    wire::request<wire::string_body> request{wire::string_to_verb(method), target, 11};
    if (!has_field(fields, "Host")) request.set(wire::field::host, "127.0.0.1:" + std::to_string(port));
    for (const auto &f : fields) request.insert(f.first, f.second);
    if (!body.empty() || method == "POST") {
        request.set(wire::field::content_type, "application/json");
        request.body() = body;
        request.prepare_payload();
    }
    wire::write(stream, request);
    beast::flat_buffer buffer;
    wire::response_parser<wire::string_body> parser;
    parser.body_limit(64 << 20);
    wire::read(stream, buffer, parser);
    HttpReply reply;
    reply.status = parser.get().result_int();
    for (const auto &f : parser.get()) {
        std::string name(f.name_string());
        for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        reply.fields[name] = std::string(f.value());
    }
    reply.body = parser.get().body();
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    return reply;
}

nlohmann::json post_call(unsigned short port, const nlohmann::json &request, unsigned *status) {
    HttpReply reply = http(port, "POST", "/call", request.dump());
    if (status != nullptr) *status = reply.status;
    return reply.json();
}

WebSocket::WebSocket(unsigned short port, const Fields &fields) {
    ws_ = std::make_unique<websocket::stream<beast::tcp_stream>>(io_);
    beast::get_lowest_layer(*ws_).expires_after(std::chrono::seconds(30));
    beast::get_lowest_layer(*ws_).connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    beast::get_lowest_layer(*ws_).expires_never();
    std::string host = "127.0.0.1:" + std::to_string(port);
    Fields rest;
    for (const auto &f : fields)
        if (beast::iequals(f.first, "Host"))
            host = f.second;
        else
            rest.push_back(f);
    ws_->set_option(websocket::stream_base::decorator([rest](websocket::request_type &request) {
        for (const auto &f : rest) request.set(f.first, f.second);
    }));
    websocket::response_type response;
    beast::error_code ec;
    // The asynchronous handshake hands out the response of a refusal too.
    ws_->async_handshake(response, host, "/ws", [&ec](beast::error_code e) { ec = e; });
    io_.run();
    io_.restart();
    if (ec) refusal_ = response.result_int() != 0 ? response.result_int() : 1;
    ws_->read_message_max(64 << 20);
}

WebSocket::~WebSocket() {
    if (refused()) return;
    beast::error_code ignored;
    ws_->close(websocket::close_code::normal, ignored);
}

void WebSocket::send(const std::string &text, bool binary) {
    ws_->binary(binary);
    ws_->write(asio::buffer(text));
}

std::string WebSocket::receive() {
    beast::flat_buffer buffer;
    ws_->read(buffer);
    return beast::buffers_to_string(buffer.data());
}

bool WebSocket::closed_within(std::chrono::seconds limit) {
    beast::get_lowest_layer(*ws_).expires_after(limit);
    beast::flat_buffer buffer;
    beast::error_code ec;
    while (!ec) {
        ws_->async_read(buffer, [&ec](beast::error_code e, std::size_t) { ec = e; });
        io_.run();
        io_.restart();
        buffer.consume(buffer.size());
    }
    beast::get_lowest_layer(*ws_).expires_never();
    refusal_ = 1;  // nothing more to close
    return ec != beast::error::timeout;
}

nlohmann::json WebSocket::call(const nlohmann::json &request) {
    send(request.dump());
    return nlohmann::json::parse(receive(), nullptr, false);
}

std::string outside_address() {
    ifaddrs *all = nullptr;
    if (::getifaddrs(&all) != 0) return "";
    std::string found;
    for (ifaddrs *a = all; a != nullptr && found.empty(); a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(a->ifa_addr)->sin_addr, text, sizeof text);
        if (std::string(text).rfind("127.", 0) != 0) found = text;
    }
    ::freeifaddrs(all);
    return found;
}

}  // namespace client
