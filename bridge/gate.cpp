#include "gate.h"

#include <algorithm>
#include <cctype>

namespace rcwd {

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool listed(const std::vector<std::string> &list, const std::string &item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

Gate::Gate(std::vector<AllowedOrigin> allowed_origins, unsigned short port) : origins_(std::move(allowed_origins)) {
    std::string p = ":" + std::to_string(port);
    hosts_ = {"127.0.0.1" + p, "localhost" + p, "[::1]" + p};
}

std::string Gate::normal_origin(const std::string &text) {
    std::string o = lower(text);
    std::size_t scheme_end = o.find("://");
    if (scheme_end == std::string::npos) return "";
    std::string scheme = o.substr(0, scheme_end), rest = o.substr(scheme_end + 3);
    if (scheme != "http" && scheme != "https") return "";
    if (rest.empty() || rest.find_first_of("/?#@ \t\\") != std::string::npos) return "";
    // host, [v6], and an optional port of digits
    std::size_t colon = rest.rfind(':');
    if (colon != std::string::npos && rest.find(']', colon) == std::string::npos) {
        std::string port = rest.substr(colon + 1), host = rest.substr(0, colon);
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
            std::stol(port) < 1 || std::stol(port) > 65535 || host.empty())
            return "";
        if ((scheme == "https" && std::stol(port) == 443) || (scheme == "http" && std::stol(port) == 80))
            rest = host;
        else
            rest = host + ":" + std::to_string(std::stol(port));
    }
    if (rest.empty() || rest.back() == '.') return "";
    return scheme + "://" + rest;
}

Gate::Verdict Gate::check(const http::request_header<> &request) const {
    Verdict v;
    if (request.count(http::field::host) != 1) {
        v.reason = "one Host field is needed";
        return v;
    }
    std::string host = lower(std::string(request[http::field::host]));
    if (!listed(hosts_, host)) {
        v.reason = "the Host must name the loopback and this port";
        return v;
    }
    std::size_t origins = request.count(http::field::origin);
    if (origins > 1) {
        v.reason = "more than one Origin field";
        return v;
    }
    if (origins == 1) {
        v.origin = std::string(request[http::field::origin]);
        for (const AllowedOrigin &o : origins_)
            if (o.origin == lower(v.origin)) v.rights = &o;
        if (v.rights == nullptr) {
            v.reason = "the origin is not on the allowlist";
            return v;
        }
    } else {
        // A browser that sends no Origin still tells where the request comes from.
        std::string site = lower(std::string(request["Sec-Fetch-Site"]));
        if (site == "cross-site" || site == "same-site") {
            v.reason = "a page's request without its Origin";
            return v;
        }
    }
    v.allowed = true;
    return v;
}

void Gate::answer_cors(const Verdict &verdict, http::response_header<> &response) const {
    if (verdict.origin.empty()) return;
    response.set(http::field::access_control_allow_origin, verdict.origin);
    response.set(http::field::vary, "Origin");
}

void Gate::answer_preflight(const Verdict &verdict, const http::request_header<> &request,
                            http::response_header<> &response) const {
    answer_cors(verdict, response);
    if (verdict.origin.empty()) return;
    response.set(http::field::access_control_allow_methods, "GET, POST, OPTIONS");
    response.set(http::field::access_control_allow_headers, "Content-Type");
    response.set(http::field::access_control_max_age, "600");
    if (lower(std::string(request["Access-Control-Request-Private-Network"])) == "true")
        response.set("Access-Control-Allow-Private-Network", "true");
}

}  // namespace rcwd
