// rcwd on Windows: CreateProcess with two pipes, console events, the
// module's own file name.
//
// Asio reads and writes a handle through the I/O completion port, which needs
// overlapped handles; anonymous pipes have none. So the front's ends are
// named pipes of a name nobody else can guess, opened once by the front
// itself, and the worker gets plain (inherited) handles of the other ends.
#include <winsock2.h>
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <csignal>

#include "process.h"

namespace rcwd::platform {

namespace {

// Closing the console, logging off and shutting down stop rcwd as Ctrl-C
// does, so that the worker unloads the library and the reader is closed.
BOOL WINAPI on_console_event(DWORD event) {
    switch (event) {
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        std::raise(SIGTERM);
        // The process ends when this returns: give the stop its time.
        Sleep(5000);
        return TRUE;
    default:
        return FALSE;  // Ctrl-C: the runtime's SIGINT
    }
}

BOOL WINAPI ignore_console_event(DWORD) { return TRUE; }

// A backend that crashes ends the worker at once, with no error box or
// crash report to wait for: the front then answers and starts a fresh one.
LONG WINAPI end_on_crash(EXCEPTION_POINTERS *crash) {
    TerminateProcess(GetCurrentProcess(), crash->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

void end_on_abort(int) { TerminateProcess(GetCurrentProcess(), 3); }

std::string quoted(const std::string &word) {
    if (!word.empty() && word.find_first_of(" \t\"") == std::string::npos) return word;
    std::string out = "\"";
    std::size_t backslashes = 0;
    for (char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes double only before a quote.
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

// One pipe: the front's end overlapped, the worker's end inheritable.
bool make_pipe(bool front_reads, HANDLE &front_end, HANDLE &worker_end) {
    static std::atomic<unsigned> serial{0};
    char name[96];
    wsprintfA(name, "\\\\.\\pipe\\rcwd-%lu-%lu-%u", GetCurrentProcessId(), GetTickCount(), serial++);
    front_end = CreateNamedPipeA(name,
                                 (front_reads ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND) | FILE_FLAG_OVERLAPPED |
                                     FILE_FLAG_FIRST_PIPE_INSTANCE,
                                 PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536, 65536, 0, nullptr);
    if (front_end == INVALID_HANDLE_VALUE) return false;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    worker_end = CreateFileA(name, front_reads ? GENERIC_WRITE : GENERIC_READ, 0, &inherit, OPEN_EXISTING, 0, nullptr);
    if (worker_end == INVALID_HANDLE_VALUE) {
        CloseHandle(front_end);
        return false;
    }
    return true;
}

}  // namespace

void prepare_front() { SetConsoleCtrlHandler(on_console_event, TRUE); }

void prepare_listener(boost::asio::ip::tcp::acceptor &acceptor, boost::system::error_code &ec) {
    BOOL exclusive = TRUE;
    if (setsockopt(acceptor.native_handle(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&exclusive),
                   sizeof exclusive) != 0)
        ec.assign(WSAGetLastError(), boost::system::system_category());
}

std::string own_executable() {
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::string(path, n) : std::string();
}

std::unique_ptr<Child> Child::start(boost::asio::io_context &io, const std::string &program,
                                    const std::vector<std::string> &args, std::string &error) {
    HANDLE to_worker, worker_in, from_worker, worker_out;
    if (!make_pipe(false, to_worker, worker_in)) {
        error = "no pipe (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    if (!make_pipe(true, from_worker, worker_out)) {
        error = "no pipe (error " + std::to_string(GetLastError()) + ")";
        CloseHandle(to_worker), CloseHandle(worker_in);
        return nullptr;
    }
    // The worker's standard error is the front's, as an inheritable copy.
    HANDLE worker_err = nullptr;
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err != nullptr && err != INVALID_HANDLE_VALUE)
        DuplicateHandle(GetCurrentProcess(), err, GetCurrentProcess(), &worker_err, 0, TRUE, DUPLICATE_SAME_ACCESS);

    std::string line = quoted(program);
    for (const std::string &a : args) line += " " + quoted(a);

    // Only these handles pass to the worker: never the listening sockets.
    HANDLE inherited[3] = {worker_in, worker_out, worker_err};
    DWORD inherited_count = worker_err != nullptr ? 3 : 2;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributes_memory(size);
    auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes_memory.data());
    bool listed = InitializeProcThreadAttributeList(attributes, 1, 0, &size) &&
                  UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                            inherited_count * sizeof(HANDLE), nullptr, nullptr);

    STARTUPINFOEXA startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = worker_in;
    startup.StartupInfo.hStdOutput = worker_out;
    startup.StartupInfo.hStdError = worker_err;
    if (listed) startup.lpAttributeList = attributes;
    PROCESS_INFORMATION process = {};
    BOOL started = CreateProcessA(program.c_str(), &line[0], nullptr, nullptr, TRUE,
                                  listed ? EXTENDED_STARTUPINFO_PRESENT : 0, nullptr, nullptr,
                                  &startup.StartupInfo, &process);
    DWORD why = GetLastError();
    if (listed) DeleteProcThreadAttributeList(attributes);
    CloseHandle(worker_in), CloseHandle(worker_out);
    if (worker_err != nullptr) CloseHandle(worker_err);
    if (!started) {
        CloseHandle(to_worker), CloseHandle(from_worker);
        error = "cannot start " + program + " (error " + std::to_string(why) + ")";
        return nullptr;
    }
    CloseHandle(process.hThread);
    std::unique_ptr<Child> child(new Child(io));
    child->id_ = static_cast<long>(process.dwProcessId);
    child->process_ = process.hProcess;
    child->input_.assign(to_worker);
    child->output_.assign(from_worker);
    return child;
}

Child::~Child() {
    kill();
    if (process_ != nullptr) CloseHandle(static_cast<HANDLE>(process_));
}

void Child::close_input() {
    boost::system::error_code ignored;
    input_.close(ignored);
}

bool Child::wait(std::chrono::milliseconds limit) {
    if (!ended_ && process_ != nullptr &&
        WaitForSingleObject(static_cast<HANDLE>(process_), static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0)
        ended_ = true;
    return ended_;
}

void Child::kill() {
    boost::system::error_code ignored;
    input_.close(ignored);
    output_.close(ignored);
    if (ended_ || process_ == nullptr) return;
    TerminateProcess(static_cast<HANDLE>(process_), 1);
    WaitForSingleObject(static_cast<HANDLE>(process_), INFINITE);
    ended_ = true;
}

WorkerChannel take_worker_channel() {
    // Ctrl-C and the console's other events are the front's to handle: it
    // ends the worker by closing its input.
    SetConsoleCtrlHandler(ignore_console_event, TRUE);
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(end_on_crash);
    std::signal(SIGABRT, end_on_abort);
    _setmode(0, _O_BINARY);
    int out = _dup(1);
    _setmode(out, _O_BINARY);
    // What the library or a backend prints goes to standard error (or
    // nowhere, when there is none).
    if (_dup2(2, 1) != 0) {
        int nowhere = _open("NUL", _O_WRONLY);
        if (nowhere >= 0) _dup2(nowhere, 1);
    }
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
    return {_fdopen(0, "rb"), _fdopen(out, "wb")};
}

}  // namespace rcwd::platform
