// A service and its worker on Linux: signals and file descriptors.
#include <fcntl.h>
#include <sys/prctl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os.h"

namespace rcw::os {

void ignore_broken_pipes() { ::signal(SIGPIPE, SIG_IGN); }

void stop_on_console_events() {}

void ignore_stop_requests() {
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGTERM, SIG_IGN);
}

void end_at_once_on_crash() {}

void forbid_privilege_gain() { ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0); }

// Linux lets no second listener bind a port in use, whatever it asks.
int prepare_listening_socket(std::intptr_t socket) {
    int on = 1;
    return ::setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 ? 0 : errno;
}

StandardStreams take_standard_streams() {
    int out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    ::dup2(2, 1);
    return {::fdopen(0, "rb"), ::fdopen(out, "wb")};
}

}  // namespace rcw::os
