// A Windows program that makes HTTP requests for rcwd_wine_test.py: rcwd.exe
// serves only its own user's processes, and under Wine only a process of
// Wine's own can be named as a connection's owner. One request per line on
// standard input ({"method", "path", "body", "headers"}), one answer per line
// on standard output ({"status", "body"}, status 0 when nothing answered).
#include <iostream>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

namespace beast = boost::beast;
namespace http = beast::http;
using tcp = boost::asio::ip::tcp;

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    std::string port = argv[1];
    boost::asio::io_context io;
    std::string line;
    while (std::getline(std::cin, line)) {
        nlohmann::json ask = nlohmann::json::parse(line, nullptr, false), answer = {{"status", 0}, {"body", ""}};
        try {
            tcp::resolver resolver(io);
            beast::tcp_stream stream(io);
            stream.connect(resolver.resolve("127.0.0.1", port));
            http::request<http::string_body> request{http::string_to_verb(ask.value("method", "GET")),
                                                     ask.value("path", "/"), 11};
            request.set(http::field::host, "127.0.0.1:" + port);
            nlohmann::json headers = ask.value("headers", nlohmann::json::object());
            for (auto &[name, value] : headers.items()) request.set(name, value.get<std::string>());
            if (ask.contains("body")) {
                request.body() = ask["body"].get<std::string>();
                request.set(http::field::content_type, "application/json");
            }
            request.prepare_payload();
            http::write(stream, request);
            beast::flat_buffer buffer;
            http::response<http::string_body> response;
            http::read(stream, buffer, response);
            answer = {{"status", response.result_int()}, {"body", response.body()}};
        } catch (const std::exception &e) {
            answer["body"] = e.what();
        }
        std::cout << answer.dump() << std::endl;
    }
    return 0;
}
