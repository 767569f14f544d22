// rcwd on POSIX: fork and exec with two pipes, signals, /proc.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <thread>

#include "process.h"

namespace rcwd::platform {

void prepare_front() { ::signal(SIGPIPE, SIG_IGN); }

void prepare_listener(boost::asio::ip::tcp::acceptor &acceptor, boost::system::error_code &ec) {
    // A restart binds the port at once, whatever connections of the last
    // run still wait out their time; no second listener can bind it.
    acceptor.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true), ec);
}

std::string own_executable() {
    char path[PATH_MAX] = {};
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

std::unique_ptr<Child> Child::start(boost::asio::io_context &io, const std::string &program,
                                    const std::vector<std::string> &args, std::string &error) {
    int to_child[2], from_child[2];
    if (::pipe2(to_child, O_CLOEXEC) != 0) {
        error = "no pipe";
        return nullptr;
    }
    if (::pipe2(from_child, O_CLOEXEC) != 0) {
        ::close(to_child[0]), ::close(to_child[1]);
        error = "no pipe";
        return nullptr;
    }
    // Everything the child needs is made before the fork.
    std::vector<std::string> words = {program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    long max_fd = ::sysconf(_SC_OPEN_MAX);
    if (max_fd < 0 || max_fd > 65536) max_fd = 65536;

    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(to_child[0], 0);
        ::dup2(from_child[1], 1);
        // The listening sockets and other connections stay with the front.
        if (::close_range(3, ~0u, 0) != 0)
            for (long fd = 3; fd < max_fd; ++fd) ::close(static_cast<int>(fd));
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    if (pid < 0) {
        ::close(to_child[1]), ::close(from_child[0]);
        error = "cannot start a process";
        return nullptr;
    }
    std::unique_ptr<Child> child(new Child(io));
    child->id_ = pid;
    child->input_.assign(to_child[1]);
    child->output_.assign(from_child[0]);
    return child;
}

Child::~Child() { kill(); }

void Child::close_input() {
    boost::system::error_code ignored;
    input_.close(ignored);
}

bool Child::wait(std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!ended_) {
        pid_t done = ::waitpid(static_cast<pid_t>(id_), nullptr, WNOHANG);
        if (done == static_cast<pid_t>(id_) || done < 0) {
            ended_ = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ended_;
}

void Child::kill() {
    boost::system::error_code ignored;
    input_.close(ignored);
    output_.close(ignored);
    if (ended_ || id_ <= 0) return;
    ::kill(static_cast<pid_t>(id_), SIGKILL);
    ::waitpid(static_cast<pid_t>(id_), nullptr, 0);
    ended_ = true;
}

WorkerChannel take_worker_channel() {
    ::signal(SIGINT, SIG_IGN);
    ::signal(SIGTERM, SIG_IGN);
    ::signal(SIGPIPE, SIG_IGN);
    int out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    ::dup2(2, 1);
    return {::fdopen(0, "rb"), ::fdopen(out, "wb")};
}

}  // namespace rcwd::platform
