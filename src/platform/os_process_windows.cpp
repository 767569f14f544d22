// Child processes on Windows: CreateProcess with pipes.
//
// Asio reads and writes a handle through the I/O completion port, which needs
// overlapped handles; anonymous pipes have none. So for asynchronous use the
// parent's ends are named pipes of a name nobody else can guess, opened once
// by the parent itself, and the child gets plain (inherited) handles of the
// other ends.
#include <windows.h>

#include <atomic>
#include <cstring>

#include "platform/os.h"

namespace rcw::os {
namespace {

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

bool make_pipe_ends(bool parent_reads, bool overlapped, HANDLE &parent_end, HANDLE &child_end) {
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    if (!overlapped) {
        HANDLE read_end, write_end;
        if (!CreatePipe(&read_end, &write_end, nullptr, 0)) return false;
        parent_end = parent_reads ? read_end : write_end;
        HANDLE other = parent_reads ? write_end : read_end;
        BOOL duplicated = DuplicateHandle(GetCurrentProcess(), other, GetCurrentProcess(), &child_end, 0, TRUE,
                                          DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE);
        if (!duplicated) CloseHandle(parent_end);
        return duplicated != FALSE;
    }
    static std::atomic<unsigned> serial{0};
    char name[96];
    wsprintfA(name, "\\\\.\\pipe\\rcw-%lu-%lu-%u", GetCurrentProcessId(), GetTickCount(), serial++);
    parent_end = CreateNamedPipeA(name,
                                  (parent_reads ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND) | FILE_FLAG_OVERLAPPED |
                                      FILE_FLAG_FIRST_PIPE_INSTANCE,
                                  PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 65536, 65536, 0, nullptr);
    if (parent_end == INVALID_HANDLE_VALUE) return false;
    child_end = CreateFileA(name, parent_reads ? GENERIC_WRITE : GENERIC_READ, 0, &inherit, OPEN_EXISTING, 0, nullptr);
    if (child_end == INVALID_HANDLE_VALUE) {
        CloseHandle(parent_end);
        return false;
    }
    return true;
}

// One pipe: the parent's end (overlapped when asked), the child's end
// inheritable. Both null when it cannot be made.
bool make_pipe(bool parent_reads, bool overlapped, HANDLE &parent_end, HANDLE &child_end) {
    if (make_pipe_ends(parent_reads, overlapped, parent_end, child_end)) return true;
    parent_end = child_end = nullptr;
    return false;
}

HANDLE inheritable_copy(HANDLE handle) {
    HANDLE copy = nullptr;
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
        DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
    return copy;
}

// The parent's environment block with the settings added or replaced; empty
// when there are none (the child then inherits the parent's).
std::string environment_block(const std::vector<std::string> &settings) {
    if (settings.empty()) return "";
    std::vector<std::string> entries;
    char *parent = GetEnvironmentStringsA();
    for (const char *e = parent; e != nullptr && *e != '\0'; e += std::strlen(e) + 1) entries.push_back(e);
    if (parent != nullptr) FreeEnvironmentStringsA(parent);
    // A later setting of the same name wins; names are the same whatever
    // their case.
    for (const std::string &setting : settings) {
        const std::size_t equals = setting.find('=', 1);
        if (equals == std::string::npos) continue;
        const std::size_t length = equals + 1;
        for (auto it = entries.begin(); it != entries.end();)
            it = it->size() >= length && _strnicmp(it->c_str(), setting.c_str(), length) == 0 ? entries.erase(it)
                                                                                              : it + 1;
        entries.push_back(setting);
    }
    std::string block;
    for (const std::string &entry : entries) block += entry + '\0';
    return block + '\0';
}

}  // namespace

std::unique_ptr<Child> Child::start(const std::string &program, const std::vector<std::string> &args,
                                    const ChildOptions &options, std::string &error) {
    HANDLE to_child = nullptr, child_in = nullptr, from_child = nullptr, child_out = nullptr, child_err = nullptr;
    auto close_all = [&] {
        for (HANDLE h : {to_child, child_in, from_child, child_out, child_err})
            if (h != nullptr) CloseHandle(h);
    };
    auto fail = [&](const std::string &why) {
        error = why + " (error " + std::to_string(GetLastError()) + ")";
        close_all();
        return nullptr;
    };
    if (options.pipe_input) {
        if (!make_pipe(false, options.asynchronous, to_child, child_in)) return fail("no pipe");
    } else {
        child_in = inheritable_copy(GetStdHandle(STD_INPUT_HANDLE));
    }
    if (options.pipe_output) {
        if (!make_pipe(true, options.asynchronous, from_child, child_out)) return fail("no pipe");
    } else {
        child_out = inheritable_copy(GetStdHandle(STD_OUTPUT_HANDLE));
    }
    if (!options.error_file.empty()) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        child_err = CreateFileA(options.error_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (child_err == INVALID_HANDLE_VALUE) {
            child_err = nullptr;
            return fail(options.error_file + ": cannot be opened");
        }
    } else {
        child_err = inheritable_copy(GetStdHandle(STD_ERROR_HANDLE));
    }

    std::string line = quoted(program);
    for (const std::string &a : args) line += " " + quoted(a);
    std::string environment = environment_block(options.environment);

    // Only these handles pass to the child: never the parent's sockets.
    HANDLE inherited[3];
    DWORD inherited_count = 0;
    for (HANDLE h : {child_in, child_out, child_err})
        if (h != nullptr) inherited[inherited_count++] = h;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributes_memory(size);
    auto attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes_memory.data());
    bool listed = inherited_count > 0 && InitializeProcThreadAttributeList(attributes, 1, 0, &size) &&
                  UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                            inherited_count * sizeof(HANDLE), nullptr, nullptr);

    STARTUPINFOEXA startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = child_in;
    startup.StartupInfo.hStdOutput = child_out;
    startup.StartupInfo.hStdError = child_err;
    if (listed) startup.lpAttributeList = attributes;
    PROCESS_INFORMATION process = {};
    // A program named without a folder is found by the system's search.
    const bool bare = program.find_first_of("\\/") == std::string::npos;
    BOOL started = CreateProcessA(bare ? nullptr : program.c_str(), &line[0], nullptr, nullptr, TRUE,
                                  listed ? EXTENDED_STARTUPINFO_PRESENT : 0,
                                  environment.empty() ? nullptr : &environment[0], nullptr, &startup.StartupInfo,
                                  &process);
    DWORD why = GetLastError();
    if (listed) DeleteProcThreadAttributeList(attributes);
    for (HANDLE *h : {&child_in, &child_out, &child_err}) {
        if (*h != nullptr) CloseHandle(*h);
        *h = nullptr;
    }
    if (!started) {
        SetLastError(why);
        return fail("cannot start " + program);
    }
    CloseHandle(process.hThread);
    std::unique_ptr<Child> child(new Child());
    child->id_ = static_cast<long>(process.dwProcessId);
    child->process_ = process.hProcess;
    child->input_ = to_child != nullptr ? reinterpret_cast<Handle>(to_child) : no_handle;
    child->output_ = from_child != nullptr ? reinterpret_cast<Handle>(from_child) : no_handle;
    return child;
}

Child::~Child() {
    kill();
    if (process_ != nullptr) CloseHandle(static_cast<HANDLE>(process_));
}

bool Child::wait(std::chrono::milliseconds limit) {
    if (!ended_ && process_ != nullptr &&
        WaitForSingleObject(static_cast<HANDLE>(process_), static_cast<DWORD>(limit.count())) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(static_cast<HANDLE>(process_), &code);
        ended_ = exited_normally_ = true;
        status_ = static_cast<int>(code);
    }
    return ended_;
}

bool Child::wait() { return wait(std::chrono::milliseconds(INFINITE)); }

bool Child::request_stop() { return false; }

void Child::kill() {
    close_handle(input_), close_handle(output_);
    input_ = output_ = no_handle;
    if (ended_ || process_ == nullptr) return;
    TerminateProcess(static_cast<HANDLE>(process_), 1);
    wait();
}

void Child::end_now() {
    if (!ended_ && process_ != nullptr) TerminateProcess(static_cast<HANDLE>(process_), 1);
}

bool process_exists(long id) {
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    CloseHandle(process);
    return true;
}

long read_some(Handle handle, void *into, std::size_t size) {
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle), into, static_cast<DWORD>(size), &got, nullptr))
        return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    return static_cast<long>(got);
}

bool write_all(Handle handle, const void *data, std::size_t size) {
    const char *p = static_cast<const char *>(data);
    while (size > 0) {
        DWORD written = 0;
        if (!WriteFile(reinterpret_cast<HANDLE>(handle), p, static_cast<DWORD>(size), &written, nullptr) || written == 0)
            return false;
        p += written, size -= written;
    }
    return true;
}

void close_handle(Handle handle) {
    if (handle != no_handle) CloseHandle(reinterpret_cast<HANDLE>(handle));
}

}  // namespace rcw::os
