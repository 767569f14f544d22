// Who may call: the checks every request passes before anything else looks
// at it, and the cross-origin answers. Requests without an Origin come from
// local programs and are served; a page's request only from an allowlisted
// origin. The Host must name the loopback, so that a page whose DNS name was
// rebound to 127.0.0.1 never reaches the reader.
#pragma once

#include <string>
#include <vector>

#include <boost/beast/http.hpp>

#include "settings.h"

namespace rcwd {

namespace http = boost::beast::http;

class Gate {
public:
    Gate(std::vector<AllowedOrigin> allowed_origins, unsigned short port);

    struct Verdict {
        bool allowed = false;
        std::string origin;  // the request's Origin, "" when it has none
        std::string reason;  // why it was refused
        // What an allowlisted page may call; null for a local program (all).
        const AllowedOrigin *rights = nullptr;
    };
    Verdict check(const http::request_header<> &request) const;

    // The cross-origin fields of a reply to an admitted request.
    void answer_cors(const Verdict &verdict, http::response_header<> &response) const;

    // A preflight (OPTIONS) of an admitted request: the reply's fields.
    void answer_preflight(const Verdict &verdict, const http::request_header<> &request,
                          http::response_header<> &response) const;

    // An origin fit for the allowlist: scheme://host[:port], lower case, no
    // path, the scheme's own port dropped; "" when it is none (the page
    // origin "null" never is).
    static std::string normal_origin(const std::string &text);

private:
    std::vector<AllowedOrigin> origins_;
    std::vector<std::string> hosts_;
};

}  // namespace rcwd
