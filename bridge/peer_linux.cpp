// The peer's user on Linux: the socket diagnostics of the kernel
// (NETLINK_SOCK_DIAG) look up the connecting socket by its two ends and give
// its owner's uid, as `ss -e` shows it.
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "peer.h"

namespace rcwd::platform {

namespace {

void put(__be32 *into, const boost::asio::ip::address &address) {
    if (address.is_v4()) {
        auto bytes = address.to_v4().to_bytes();
        std::memcpy(into, bytes.data(), bytes.size());
    } else {
        auto bytes = address.to_v6().to_bytes();
        std::memcpy(into, bytes.data(), bytes.size());
    }
}

}  // namespace

Peer peer_of(const boost::asio::ip::tcp::endpoint &local, const boost::asio::ip::tcp::endpoint &remote) {
    Peer peer;
    int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (fd < 0) {
        peer.detail = std::string("no socket diagnostics: ") + std::strerror(errno);
        return peer;
    }
    struct {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } ask{};
    ask.header.nlmsg_len = sizeof ask;
    ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    ask.header.nlmsg_flags = NLM_F_REQUEST;
    ask.request.sdiag_family = remote.address().is_v4() ? AF_INET : AF_INET6;
    ask.request.sdiag_protocol = IPPROTO_TCP;
    ask.request.idiag_states = ~0u;
    // The peer's socket: its source is our remote end, its destination us.
    ask.request.id.idiag_sport = htons(remote.port());
    ask.request.id.idiag_dport = htons(local.port());
    put(ask.request.id.idiag_src, remote.address());
    put(ask.request.id.idiag_dst, local.address());
    ask.request.id.idiag_cookie[0] = ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    alignas(nlmsghdr) char answer[8192];
    ssize_t got = -1;
    if (::sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof kernel) ==
        static_cast<ssize_t>(sizeof ask)) {
        do got = ::recv(fd, answer, sizeof answer, 0);
        while (got < 0 && errno == EINTR);
    }
    int error = errno;
    ::close(fd);
    if (got < 0) {
        peer.detail = std::string("socket diagnostics: ") + std::strerror(error);
        return peer;
    }
    auto *message = reinterpret_cast<nlmsghdr *>(answer);
    int left = static_cast<int>(got);
    for (; NLMSG_OK(message, left); message = NLMSG_NEXT(message, left)) {
        if (message->nlmsg_type == NLMSG_ERROR) {
            auto *e = static_cast<nlmsgerr *>(NLMSG_DATA(message));
            peer.detail = std::string("the peer's socket is not known: ") + std::strerror(-e->error);
            return peer;
        }
        if (message->nlmsg_type != SOCK_DIAG_BY_FAMILY || message->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
            continue;
        auto *found = static_cast<inet_diag_msg *>(NLMSG_DATA(message));
        if (found->id.idiag_sport != htons(remote.port()) || found->id.idiag_dport != htons(local.port())) continue;
        peer.user = found->idiag_uid == ::geteuid() ? Peer::own_user : Peer::other_user;
        peer.detail = "uid " + std::to_string(found->idiag_uid);
        return peer;
    }
    peer.detail = "the peer's socket is not known";
    return peer;
}

}  // namespace rcwd::platform
