// The one seam between this project and the operating system (static
// library rcw_os, one file per topic and platform: os_<topic>_<platform>.cpp).
// The library, its tools, the spies, rcwd and the tests call these and never
// an OS function.
//
// Each topic is its own object file, so a module links only what it uses:
// the library and everything loaded with it on Windows link the library
// loading part alone, which allocates nothing and uses no thread-local
// storage.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace rcw::os {

// --- libraries (os_library_<platform>.cpp) -----------------------------------

using Library = void *;

// Why a library could not be loaded: the loader's own words (dlerror on
// Linux) or its error code (GetLastError on Windows; 1 on Linux).
struct LoadFailure {
    unsigned long code = 0;
    char reason[320] = {};
};

// Loads a library by path or by bare name (the platform's search order);
// null when it cannot be loaded, and why in `failure` when given. On Linux
// the loader sees the module calling this as the caller: its own folder
// ($ORIGIN) is searched even when a dlopen wrapper (a sanitizer runtime, a
// preloaded tracer) sits in between.
Library load_library(const char *file, LoadFailure *failure = nullptr);

// As load_library, for a library given by path whose own dependencies lie
// beside it: on Windows its folder is searched for them first (Linux finds
// them through the library's own run path).
Library load_library_with_its_folder(const char *path, LoadFailure *failure = nullptr);

// Finds an entry point by its exact name; null when it is not there.
void *find_symbol(Library library, const char *name);

// Releases a library loaded by load_library.
void release_library(Library library);

// Lets the libraries loaded next find their dependencies in `folder` too,
// after the program's own folder; null restores the standard search. Windows
// only: on Linux a library's run path does this.
void search_also(const char *folder);

// For hosts: `reason` gets the loader's reason.
inline Library load_library(const std::string &path, std::string &reason) {
    LoadFailure failure;
    Library library = load_library(path.c_str(), &failure);
    if (library == nullptr) reason = failure.reason;
    return library;
}

// --- the process and its module (os_system_<platform>.cpp) -------------------

// The running program's file, and its folder (without a separator).
std::string executable_path();
// The folder part of a path, without the separator; "." when there is none.
std::string folder_of(const std::string &path);
inline std::string executable_folder() { return folder_of(executable_path()); }
// The folder of the module (program or library) that holds `address`.
std::string module_folder(const void *address);
// Keeps the module that holds `address` loaded until the process ends
// (Windows; a Linux library unloads as usual).
void pin_module(const void *address);

// An environment variable's value; "" when unset.
std::string environment(const char *name);
void set_environment(const char *name, const std::string &value);

unsigned long process_id();
unsigned long thread_id();
// Microseconds: of a monotonic clock, and since 1970 (UTC).
std::int64_t monotonic_us();
std::int64_t wall_clock_us();

// One line on standard error, written whole or not at all; a closed pipe or a
// full file sends the host no signal.
void write_error_line(const std::string &line);
void write_error_text(const char *line);
// Texts written to the console are UTF-8 (Windows' console needs telling).
void use_utf8_console();
// How many thread-local storage slots the process still has free.
int free_thread_slots();

// An append-only file that only the user may read (it may hold personal
// data): each whole line is one system call, so lines from several threads
// never mix.
class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile();
    AppendFile(const AppendFile &) = delete;
    AppendFile &operator=(const AppendFile &) = delete;
    bool open(const std::string &path, std::string &why);
    void write_line(const std::string &line);

private:
    std::intptr_t handle_ = -1;
};

// --- private files (os_file_<platform>.cpp) -----------------------------------

// Files that may hold patients' data (the desk recorder's log and key, the
// scenarios made of a full recording): never opened through a symbolic link
// in the last place, created readable by their owner only, and an existing
// one used only when it is a regular file of the user's own, without other
// names (hard links) and, on Linux, without permissions for group or others.
// Windows has no mode bits: there the folder's permissions decide. `why`
// gets one line's reason.
struct PrivateFile {
    std::intptr_t handle = -1;
    long long size = 0;      // bytes already in the file
    std::string first_line;  // its first line (at most 4 KiB), to tell what it holds
};
// For appending; created when missing.
bool open_private_log(const std::string &path, PrivateFile &file, std::string &why);
// Appends the line whole: a write that fails part way is taken back. False
// with the reason; no signal (file-size limit, broken pipe) reaches the host.
bool append_whole(std::intptr_t handle, const std::string &line, std::string &why);
void close_private(std::intptr_t handle);
// The file's size now (other processes append too), -1 when unknown; and
// whether PATH still names it (another process may have moved it away).
long long private_size(std::intptr_t handle);
bool still_named(const std::string &path, std::intptr_t handle);
// Moves PATH to PATH.1, replacing an older one.
bool move_to_dot_one(const std::string &path, std::string &why);
// A key of 16 bytes read from PATH, or made there (random) when missing.
bool private_key(const std::string &path, unsigned char key[16], std::string &why);
bool random_key(unsigned char key[16]);
// PATH made (or emptied) as a private file, for writing from the start.
bool make_private_output(const std::string &path, std::string &why);
// When standard output was redirected into a file, that file is made
// readable by its owner only (Linux); false with the reason when it is not the
// user's own or has other names, which nothing may be written into.
bool make_standard_output_private(std::string &why);
// One appender at a time (no destructor for a late call to meet).
void lock_appending();
void unlock_appending();

// --- child processes (os_process_<platform>.cpp) ------------------------------

// A pipe end or file of the parent's: a file descriptor on Linux, a HANDLE on
// Windows.
using Handle = std::intptr_t;
inline constexpr Handle no_handle = -1;
void close_handle(Handle handle);  // no_handle: nothing to close

struct ChildOptions {
    // Settings "NAME=value" added to (or replacing) the parent's environment.
    std::vector<std::string> environment;
    // Standard input and output: pipes to the parent, or the parent's own.
    bool pipe_input = true;
    bool pipe_output = true;
    // Standard error into this file (created, only the user may read it);
    // otherwise the parent's.
    std::string error_file;
    // The parent's pipe ends open for the platform's asynchronous I/O
    // (overlapped on Windows, as Asio needs; nothing to do on Linux).
    bool asynchronous = false;
};

// A child process. Only its own standard streams pass to it: never the
// parent's other files or sockets.
class Child {
public:
    // Starts `program` (a path, or a bare name looked for where the system
    // looks for programs: PATH) with `args`; null and a reason when it cannot.
    static std::unique_ptr<Child> start(const std::string &program, const std::vector<std::string> &args,
                                        const ChildOptions &options, std::string &error);
    ~Child();  // ends the child if it still runs, and closes the pipes
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    long id() const { return id_; }
    // The parent's ends of the pipes (no_handle when not piped). take_*
    // hands the end over: the caller closes it.
    Handle input() const { return input_; }
    Handle output() const { return output_; }
    Handle take_input() { return take(input_); }
    Handle take_output() { return take(output_); }
    // Closes the child's input: a child reading it to its end then finishes.
    void close_input() { close_handle(take(input_)); }

    // Waits up to `limit` (or for good) for the child to exit; true when it has.
    bool wait(std::chrono::milliseconds limit);
    bool wait();
    // After a successful wait: whether it exited by itself, and its exit
    // status (128 + the signal's number when a signal ended it).
    bool exited_normally() const { return exited_normally_; }
    int exit_status() const { return status_; }
    // Asks it to stop (SIGTERM); false where the platform has no such request.
    bool request_stop();
    // Ends it at once and collects it.
    void kill();
    // Ends it at once without waiting for it; wait() collects it later.
    void end_now();

private:
    Child() = default;
    static Handle take(Handle &end) {
        Handle taken = end;
        end = no_handle;
        return taken;
    }
    long id_ = 0;
    Handle input_ = no_handle, output_ = no_handle;
    void *process_ = nullptr;  // the process handle, on Windows
    bool ended_ = false, exited_normally_ = false;
    int status_ = -1;
};

// Whether a process of that id exists (one that ended but was not collected
// yet too).
bool process_exists(long id);

// Blocking reads and writes on a synchronous handle (a pipe end, not an
// asynchronous one): read_some answers the bytes read, 0 at the end, -1 on
// an error; write_all answers whether everything was written.
long read_some(Handle handle, void *into, std::size_t size);
bool write_all(Handle handle, const void *data, std::size_t size);

// --- a service and its worker (os_service_<platform>.cpp) --------------------

// A write to a pipe whose reader died fails instead of ending the process.
void ignore_broken_pipes();
// Closing the console, logging off and shutting down raise SIGTERM, as
// Ctrl-C raises SIGINT (Windows; Linux signals so already).
void stop_on_console_events();
// The stop requests (SIGINT, SIGTERM, the console's events) are ignored.
void ignore_stop_requests();
// A crash ends the process at once, with no error box or crash report to
// wait for (Windows; on Linux it does anyway).
void end_at_once_on_crash();
// This process and what it starts may never gain privileges (set-user-ID
// programs and the like): Linux's no_new_privs; nothing elsewhere.
void forbid_privilege_gain();
// A listening socket before it binds: a restart binds the port at once
// (whatever connections of the last run still wait out their time), and no
// second listener may bind it beside this one (Windows lets one that asks to
// reuse it do so, unless the first holds it exclusively). 0, or the system's
// error code.
int prepare_listening_socket(std::intptr_t socket);

// The process's standard input and its standard output as it started, both
// binary; afterwards whatever the process prints to standard output goes to
// standard error (or nowhere when there is none).
struct StandardStreams {
    std::FILE *in, *out;
};
StandardStreams take_standard_streams();

}  // namespace rcw::os
