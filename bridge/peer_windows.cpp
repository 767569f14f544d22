// The peer's user on Windows: the TCP table names the process that owns the
// connecting end (GetExtendedTcpTable), and that process's token its user.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>

#include <cstring>
#include <vector>

#include "peer.h"

namespace rcwd::platform {

namespace {

// The owning process of the connection from `remote` to `local`; 0 when the
// table does not hold it.
DWORD owner_of(const boost::asio::ip::tcp::endpoint &local, const boost::asio::ip::tcp::endpoint &remote) {
    ULONG family = remote.address().is_v4() ? AF_INET : AF_INET6;
    std::vector<unsigned char> table;
    DWORD size = 0, status = ERROR_INSUFFICIENT_BUFFER;
    for (int tries = 0; tries < 4 && status == ERROR_INSUFFICIENT_BUFFER; ++tries) {
        table.resize(size + 4096);
        size = static_cast<DWORD>(table.size());
        status = GetExtendedTcpTable(table.data(), &size, FALSE, family, TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    }
    if (status != NO_ERROR) return 0;
    // Ports sit in the low 16 bits in network order.
    auto port = [](DWORD p) { return ntohs(static_cast<u_short>(p & 0xffff)); };
    if (family == AF_INET) {
        auto *rows = reinterpret_cast<MIB_TCPTABLE_OWNER_PID *>(table.data());
        auto from = remote.address().to_v4().to_bytes(), to = local.address().to_v4().to_bytes();
        for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
            const MIB_TCPROW_OWNER_PID &r = rows->table[i];
            if (port(r.dwLocalPort) == remote.port() && port(r.dwRemotePort) == local.port() &&
                std::memcmp(&r.dwLocalAddr, from.data(), 4) == 0 && std::memcmp(&r.dwRemoteAddr, to.data(), 4) == 0)
                return r.dwOwningPid;
        }
    } else {
        auto *rows = reinterpret_cast<MIB_TCP6TABLE_OWNER_PID *>(table.data());
        auto from = remote.address().to_v6().to_bytes(), to = local.address().to_v6().to_bytes();
        for (DWORD i = 0; i < rows->dwNumEntries; ++i) {
            const MIB_TCP6ROW_OWNER_PID &r = rows->table[i];
            if (port(r.dwLocalPort) == remote.port() && port(r.dwRemotePort) == local.port() &&
                std::memcmp(r.ucLocalAddr, from.data(), 16) == 0 && std::memcmp(r.ucRemoteAddr, to.data(), 16) == 0)
                return r.dwOwningPid;
        }
    }
    return 0;
}

// The user of a process's token, as bytes of its SID; empty when unknown.
std::vector<unsigned char> user_of(HANDLE process) {
    std::vector<unsigned char> sid;
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return sid;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> info(size);
    if (size > 0 && GetTokenInformation(token, TokenUser, info.data(), size, &size)) {
        PSID user = reinterpret_cast<TOKEN_USER *>(info.data())->User.Sid;
        if (IsValidSid(user)) {
            auto *bytes = static_cast<unsigned char *>(user);
            sid.assign(bytes, bytes + GetLengthSid(user));
        }
    }
    CloseHandle(token);
    return sid;
}

}  // namespace

Peer peer_of(const boost::asio::ip::tcp::endpoint &local, const boost::asio::ip::tcp::endpoint &remote) {
    Peer peer;
    DWORD pid = owner_of(local, remote);
    if (pid == 0) {
        peer.detail = "the connection's owning process is not known";
        return peer;
    }
    peer.detail = "process " + std::to_string(pid);
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr) {
        // A process of another user is not ours to open.
        peer.detail += " cannot be opened";
        return peer;
    }
    std::vector<unsigned char> theirs = user_of(process), ours = user_of(GetCurrentProcess());
    CloseHandle(process);
    if (theirs.empty() || ours.empty()) {
        peer.detail += ": its user is not known";
        return peer;
    }
    peer.user = theirs == ours ? Peer::own_user : Peer::other_user;
    return peer;
}

}  // namespace rcwd::platform
