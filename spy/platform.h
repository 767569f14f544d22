// What the spy needs of the operating system.
#pragma once

#include <cstdint>
#include <string>

namespace spy::platform {

void *load(const std::string &path, std::string &why);
void *find(void *library, const char *name);
void release(void *library);

// The folder of the module that holds this code, without a separator.
std::string own_folder();
std::string environment(const char *name);
unsigned long process_id();
unsigned long thread_id();
// Microseconds: of a monotonic clock, and since 1970 (UTC).
std::int64_t monotonic_us();
std::int64_t wall_clock_us();

// An append-only log file: each write of a whole line is one system call,
// so lines from several threads never mix.
struct LogFile {
    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile &) = delete;
    LogFile &operator=(const LogFile &) = delete;
    std::intptr_t handle = -1;
    bool open(const std::string &path, std::string &why);
    void write_line(const std::string &line);
};

void say(const std::string &line);  // one line on standard error

// Keeps the recorder loaded until the process ends. On Windows its JSON
// reading links the C++ runtime's exception support, whose thread runtime
// takes a thread-local storage slot at every load and never gives it back;
// loaded once, it takes one slot per process however often the library and
// the spies (which take none) are loaded and unloaded.
void stay_loaded();

}  // namespace spy::platform
