// Who is at the other end of a loopback connection: the user of the process
// that connected, asked of the kernel (peer_linux.cpp, peer_windows.cpp).
// rcwd serves its own user only; a peer it cannot identify is refused too.
#pragma once

#include <string>

#include <boost/asio/ip/tcp.hpp>

namespace rcwd::platform {

struct Peer {
    enum { own_user, other_user, unknown } user = unknown;
    std::string detail;  // for the log: whose it is, or why it is not known
};

// `local` and `remote` are the accepted socket's own two ends.
Peer peer_of(const boost::asio::ip::tcp::endpoint &local, const boost::asio::ip::tcp::endpoint &remote);

}  // namespace rcwd::platform
