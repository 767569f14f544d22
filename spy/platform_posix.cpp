// The spy on Linux.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "platform.h"

namespace spy::platform {

void *load(const std::string &path, std::string &why) {
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char *error = dlerror();
        why = error != nullptr ? error : "cannot be loaded";
    }
    return library;
}

void *find(void *library, const char *name) { return dlsym(library, name); }

void release(void *library) { dlclose(library); }

std::string own_folder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&own_folder), &info) == 0 || info.dli_fname == nullptr) return ".";
    std::string file = info.dli_fname;
    std::size_t cut = file.find_last_of('/');
    return cut == std::string::npos ? "." : file.substr(0, cut);
}

std::string environment(const char *name) {
    const char *value = std::getenv(name);
    return value != nullptr ? value : "";
}

unsigned long process_id() { return static_cast<unsigned long>(getpid()); }
unsigned long thread_id() { return static_cast<unsigned long>(syscall(SYS_gettid)); }

std::int64_t monotonic_us() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

std::int64_t wall_clock_us() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return std::int64_t(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

bool LogFile::open(const std::string &path, std::string &why) {
    // Only the user may read it: it can hold personal data.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    handle = fd;
    return true;
}

LogFile::~LogFile() {
    if (handle >= 0) ::close(static_cast<int>(handle));
}

void LogFile::write_line(const std::string &line) {
    if (handle < 0) return;
    ssize_t n;
    do {
        n = ::write(static_cast<int>(handle), line.data(), line.size());
    } while (n < 0 && errno == EINTR);
}

// Loading takes no slot here; the recorder unloads with the spies.
void stay_loaded() {}

void say(const std::string &line) {
    std::string text = line + "\n";
    ssize_t ignored = ::write(2, text.data(), text.size());
    (void)ignored;
}

}  // namespace spy::platform
