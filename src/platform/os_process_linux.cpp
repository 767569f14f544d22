// Child processes on Linux: fork and exec with pipes.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/os.h"

extern char **environ;

namespace rcw::os {
namespace {

void close_fd(int &fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// The parent's environment with the given settings added or replaced (a
// later setting of the same name wins).
std::vector<std::string> merged_environment(const std::vector<std::string> &settings) {
    std::vector<std::string> out;
    for (char **e = environ; *e != nullptr; ++e) out.push_back(*e);
    for (const std::string &setting : settings) {
        const std::size_t equals = setting.find('=');
        if (equals == std::string::npos) continue;
        const std::string prefix = setting.substr(0, equals + 1);
        for (auto it = out.begin(); it != out.end();)
            it = it->compare(0, prefix.size(), prefix) == 0 ? out.erase(it) : it + 1;
        out.push_back(setting);
    }
    return out;
}

// A program named without a folder is looked for in PATH, as a shell does.
std::string found_program(const std::string &program) {
    if (program.find('/') != std::string::npos) return program;
    const char *path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "/usr/bin:/bin";
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(start, end - start);
        std::string candidate = (folder.empty() ? "." : folder) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return program;
}

}  // namespace

std::unique_ptr<Child> Child::start(const std::string &program, const std::vector<std::string> &args,
                                    const ChildOptions &options, std::string &error) {
    int to_child[2] = {-1, -1}, from_child[2] = {-1, -1}, err = -1;
    auto fail = [&](const std::string &why) {
        close_fd(to_child[0]), close_fd(to_child[1]), close_fd(from_child[0]), close_fd(from_child[1]);
        close_fd(err);
        error = why;
        return nullptr;
    };
    if (options.pipe_input && ::pipe2(to_child, O_CLOEXEC) != 0) return fail("no pipe");
    if (options.pipe_output && ::pipe2(from_child, O_CLOEXEC) != 0) return fail("no pipe");
    if (!options.error_file.empty()) {
        err = ::open(options.error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (err < 0) return fail(options.error_file + ": " + std::strerror(errno));
    }
    // Everything the child needs is made before the fork.
    std::vector<std::string> words = {found_program(program)};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    std::vector<std::string> settings = merged_environment(options.environment);
    std::vector<char *> envp;
    for (std::string &s : settings) envp.push_back(&s[0]);
    envp.push_back(nullptr);
    long max_fd = ::sysconf(_SC_OPEN_MAX);
    if (max_fd < 0 || max_fd > 65536) max_fd = 65536;

    pid_t pid = ::fork();
    if (pid == 0) {
        if (to_child[0] >= 0) ::dup2(to_child[0], 0);
        if (from_child[1] >= 0) ::dup2(from_child[1], 1);
        if (err >= 0) ::dup2(err, 2);
        // Listening sockets and other connections stay with the parent.
        if (::close_range(3, ~0u, 0) != 0)
            for (long fd = 3; fd < max_fd; ++fd) ::close(static_cast<int>(fd));
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    close_fd(to_child[0]), close_fd(from_child[1]), close_fd(err);
    if (pid < 0) return fail("cannot start a process");
    std::unique_ptr<Child> child(new Child());
    child->id_ = pid;
    child->input_ = to_child[1];
    child->output_ = from_child[0];
    return child;
}

Child::~Child() { kill(); }

namespace {

// Collects the child when it has ended: true, with how it ended.
bool collected(pid_t pid, int options, bool &normally, int &status) {
    int raw = 0;
    pid_t done;
    do {
        done = ::waitpid(pid, &raw, options);
    } while (done < 0 && errno == EINTR);
    if (done == 0) return false;
    normally = done == pid && WIFEXITED(raw);
    status = done != pid ? -1 : WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    return true;
}

}  // namespace

bool Child::wait(std::chrono::milliseconds limit) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!ended_) {
        if (collected(static_cast<pid_t>(id_), WNOHANG, exited_normally_, status_)) {
            ended_ = true;
            break;
        }
        if (std::chrono::steady_clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return ended_;
}

bool Child::wait() {
    if (!ended_) ended_ = collected(static_cast<pid_t>(id_), 0, exited_normally_, status_);
    return ended_;
}

bool Child::request_stop() { return !ended_ && ::kill(static_cast<pid_t>(id_), SIGTERM) == 0; }

void Child::kill() {
    close_handle(input_), close_handle(output_);
    input_ = output_ = no_handle;
    if (ended_ || id_ <= 0) return;
    ::kill(static_cast<pid_t>(id_), SIGKILL);
    wait();
}

void Child::end_now() {
    if (!ended_ && id_ > 0) ::kill(static_cast<pid_t>(id_), SIGKILL);
}

bool process_exists(long id) { return id > 0 && (::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM); }

long read_some(Handle handle, void *into, std::size_t size) {
    ssize_t n;
    do {
        n = ::read(static_cast<int>(handle), into, size);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

bool write_all(Handle handle, const void *data, std::size_t size) {
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t n = ::write(static_cast<int>(handle), p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n, size -= static_cast<std::size_t>(n);
    }
    return true;
}

void close_handle(Handle handle) {
    if (handle >= 0) ::close(static_cast<int>(handle));
}

}  // namespace rcw::os
