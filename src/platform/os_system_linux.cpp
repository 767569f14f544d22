// The process and its module on Linux.
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform/os.h"

namespace rcw::os {
namespace {

std::int64_t clock_us(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return std::int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

}  // namespace

std::string executable_path() {
    char path[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

std::string folder_of(const std::string &path) {
    std::size_t cut = path.find_last_of('/');
    return cut == std::string::npos ? "." : path.substr(0, cut);
}

std::string module_folder(const void *address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return ".";
    return folder_of(info.dli_fname);
}

void pin_module(const void *) {}

std::string environment(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr ? value : "";
}

void set_environment(const char *name, const std::string &value) { setenv(name, value.c_str(), 1); }

unsigned long process_id() { return static_cast<unsigned long>(getpid()); }
unsigned long thread_id() { return static_cast<unsigned long>(syscall(SYS_gettid)); }

std::int64_t monotonic_us() { return clock_us(CLOCK_MONOTONIC); }
std::int64_t wall_clock_us() { return clock_us(CLOCK_REALTIME); }

void write_error_line(const std::string &line) { write_error_text(line.c_str()); }

void use_utf8_console() {}

int free_thread_slots() {
    std::vector<pthread_key_t> taken;
    for (pthread_key_t key; pthread_key_create(&key, nullptr) == 0;) taken.push_back(key);
    for (pthread_key_t key : taken) pthread_key_delete(key);
    return static_cast<int>(taken.size());
}

bool AppendFile::open(const std::string &path, std::string &why) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    handle_ = fd;
    return true;
}

AppendFile::~AppendFile() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

void AppendFile::write_line(const std::string &line) {
    if (handle_ < 0) return;
    ssize_t n;
    do {
        n = ::write(static_cast<int>(handle_), line.data(), line.size());
    } while (n < 0 && errno == EINTR);
}

}  // namespace rcw::os
