// A line on standard error, also for what loads with the library: written
// without the C++ library's strings (whose instantiations a build without
// optimisation would export from the library), and never a signal to the
// host when standard error is a closed pipe or a full file.
#include <pthread.h>
#include <sys/uio.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <ctime>

#include "platform/os.h"
#include "platform/quiet_writes_linux.h"

namespace rcw::os {

QuietWrites::QuietWrites() {
    sigset_t quiet;
    sigemptyset(&quiet);
    sigaddset(&quiet, SIGPIPE);
    sigaddset(&quiet, SIGXFSZ);
    pthread_sigmask(SIG_BLOCK, &quiet, &old_);
}

QuietWrites::~QuietWrites() {
    const timespec now{0, 0};
    for (int signal : {SIGPIPE, SIGXFSZ}) {
        sigset_t pending, one;
        sigpending(&pending);
        sigemptyset(&one);
        sigaddset(&one, signal);
        // Only a signal that was not waiting for the host already.
        if (sigismember(&pending, signal) && !sigismember(&old_, signal)) sigtimedwait(&one, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

void write_error_text(const char *text) {
    QuietWrites quiet;
    char newline[] = "\n";
    iovec parts[2] = {{const_cast<char *>(text), std::strlen(text)}, {newline, 1}};
    ssize_t ignored = ::writev(2, parts, 2);
    (void)ignored;
}

}  // namespace rcw::os
