// The 64-bit rcwclient.dll: the 44 exports of rcwclient.h, each run in a
// 32-bit worker process that loads the 32-bit rcwclient.dll and the desk's
// backends (which exist only as 32-bit DLLs).
//
// The worker starts at the first call, never from DllMain (the loader lock
// forbids creating a process there); it is one per process, in a job object
// that kills it when this library is unloaded or the process ends. Calls are
// serialised by one lock. Parameters travel by the marshalling table made
// from the desk contract (protocol.h); the return code and every byte the
// worker's call wrote come back unchanged.
//
// Like the 32-bit library this DLL is loaded and unloaded by hosts, so it
// uses nothing of the C++ runtime's exception or thread support (no
// thread-local storage slot, no thread-local objects): Win32 only.
#include <windows.h>
#include <bcrypt.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "protocol.h"
#include "rcwclient.h"

#include "win64_table.inc"

namespace {

// The 32-bit library's texts for a library that is not loaded and for a bad
// parameter, and this library's own for a worker that ended.
#define RCW_MESSAGE(id, bytes) constexpr char id[] = bytes;
#include "catalogue_cp936.inc"
#include "messages64_cp936.inc"
#undef RCW_MESSAGE

using namespace rcw64;

constexpr wchar_t kWorkerFile[] = L"rcwclient-worker32.exe";

// A growable byte buffer on the C heap.
struct Bytes {
    char *data = nullptr;
    size_t size = 0, cap = 0;
    bool failed = false;

    bool reserve(size_t n) {
        if (n <= cap) return true;
        size_t want = cap < 4096 ? 4096 : cap;
        while (want < n) want *= 2;
        char *grown = static_cast<char *>(realloc(data, want));
        if (grown == nullptr) return !(failed = true);
        data = grown;
        cap = want;
        return true;
    }
    void put(const void *p, size_t n) {
        if (!reserve(size + n)) return;
        memcpy(data + size, p, n);
        size += n;
    }
    void put32(uint32_t v) { put(&v, 4); }
    void put8(uint8_t v) { put(&v, 1); }
    void release() {
        free(data);
        data = nullptr;
        size = cap = 0;
    }
};

// Reads a reply, never past its end.
struct Reader {
    const char *p, *end;
    bool get(void *out, size_t n) {
        if (static_cast<size_t>(end - p) < n) return false;
        memcpy(out, p, n);
        p += n;
        return true;
    }
};

SRWLOCK lock = SRWLOCK_INIT;
HMODULE self;
HANDLE job;
HANDLE process, pipe;
bool unbound;  // the worker could not load the 32-bit library: answered here from now on
Bytes request, reply;

void copy_text(char *buffer, const char *text) {
    if (buffer != nullptr) memcpy(buffer, text, strlen(text) + 1);
}

int fail_with(char *msg, const char *text) {
    copy_text(msg, text);
    return -1;
}

void stop_worker() {
    if (pipe != nullptr) CloseHandle(pipe);
    if (process != nullptr) {
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
    pipe = process = nullptr;
}

// One read or write of at most n bytes; the bytes moved, 0 when the worker
// ended (only the worker holds the pipe's other end, so its end breaks the
// pipe).
DWORD transfer_some(bool write, char *data, DWORD n) {
    DWORD done = 0;
    BOOL ok = write ? WriteFile(pipe, data, n, &done, nullptr) : ReadFile(pipe, data, n, &done, nullptr);
    return ok ? done : 0;
}

bool write_all(char *data, DWORD n) {
    while (n > 0) {
        DWORD done = transfer_some(true, data, n);
        if (done == 0) return false;
        data += done;
        n -= done;
    }
    return true;
}

// Reads one frame into `reply` (its body only). The worker writes a frame at
// once, so one read mostly brings all of it.
bool read_frame() {
    if (!reply.reserve(4096)) return false;
    size_t have = 0, want = 4;
    while (have < want) {
        DWORD done = transfer_some(false, reply.data + have, static_cast<DWORD>(reply.cap - have));
        if (done == 0) return false;
        have += done;
        if (want == 4 && have >= 4) {
            uint32_t length = 0;
            memcpy(&length, reply.data, 4);
            if (length > kMaxFrame || !reply.reserve(4 + size_t(length))) return false;
            want = 4 + size_t(length);
        }
    }
    if (have != want) return false;  // the worker never sends ahead
    memmove(reply.data, reply.data + 4, want - 4);
    reply.size = want - 4;
    return true;
}

bool worker_file(wchar_t *path, DWORD room) {
    DWORD n = GetEnvironmentVariableW(L"RCW_WORKER32", path, room);
    if (n > 0 && n < room) return true;
    // Beside the 64-bit library in x86\, or in the 32-bit bin\ beside its bin64\.
    wchar_t folder[MAX_PATH];
    n = GetModuleFileNameW(self, folder, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return false;
    wchar_t *cut = wcsrchr(folder, L'\\');
    if (cut == nullptr) return false;
    *cut = L'\0';
    const wchar_t *places[] = {L"\\x86\\", L"\\..\\bin\\"};
    for (const wchar_t *place : places) {
        if (wcslen(folder) + wcslen(place) + wcslen(kWorkerFile) + 1 > room) continue;
        wcscpy(path, folder);
        wcscat(path, place);
        wcscat(path, kWorkerFile);
        if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) return true;
    }
    return false;
}

// A pipe name nobody else can guess: the process id and 128 random bits.
bool pipe_name(wchar_t *name) {
    unsigned char random[16];
    if (BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return false;
    const wchar_t prefix[] = L"\\\\.\\pipe\\rcwclient64-";
    wcscpy(name, prefix);
    wchar_t *p = name + wcslen(prefix);
    DWORD pid = GetCurrentProcessId();
    for (int shift = 28; shift >= 0; shift -= 4) *p++ = L"0123456789abcdef"[(pid >> shift) & 15];
    *p++ = L'-';
    for (unsigned char b : random) {
        *p++ = L"0123456789abcdef"[b >> 4];
        *p++ = L"0123456789abcdef"[b & 15];
    }
    *p = L'\0';
    return true;
}

bool start_worker() {
    wchar_t path[2 * MAX_PATH];
    wchar_t name[80];
    if (!worker_file(path, 2 * MAX_PATH) || !pipe_name(name)) return false;
    if (job == nullptr) {
        job = CreateJobObjectW(nullptr, nullptr);
        if (job != nullptr) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
            limits.BasicLimitInformation.LimitFlags =
                JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
            SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
        }
    }
    pipe = CreateNamedPipeW(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                            PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_NOWAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                            1 << 16, 1 << 16, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) {
        pipe = nullptr;
        return false;
    }
    // "path" name
    static wchar_t command[2 * MAX_PATH + 100];
    wcscpy(command, L"\"");
    wcscat(command, path);
    wcscat(command, L"\" ");
    wcscat(command, name);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(path, command, nullptr, nullptr, FALSE,
                        CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_DEFAULT_ERROR_MODE, nullptr, nullptr,
                        &startup, &info)) {
        stop_worker();
        return false;
    }
    process = info.hProcess;
    // Without the job (a host whose own job forbids it) the worker still
    // ends when its pipe breaks.
    if (job != nullptr) AssignProcessToJobObject(job, process);
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);

    // The pipe waits for its client without blocking, so that a worker that
    // ends before it connects is seen; then it blocks as usual.
    bool connected = false;
    for (DWORD waited = 0;; waited += 2) {
        if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) {
            connected = true;
            break;
        }
        if (GetLastError() != ERROR_PIPE_LISTENING || waited > 30000 ||
            WaitForSingleObject(process, 2) != WAIT_TIMEOUT)
            break;
    }
    DWORD mode = PIPE_READMODE_BYTE | PIPE_WAIT;
    if (connected && !SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr)) connected = false;
    // Only the worker may be at the other end.
    ULONG client = 0;
    if (connected && GetNamedPipeClientProcessId(pipe, &client) && client != info.dwProcessId) connected = false;
    uint32_t hello = 0;
    if (!connected || !read_frame() || reply.size != 4) {
        stop_worker();
        return false;
    }
    memcpy(&hello, reply.data, 4);
    if (hello != Bound) {
        unbound = true;
        stop_worker();
    }
    return true;
}

// What a buffer parameter amounts to on this side.
struct Span {
    char *at;
    uint32_t host_size;  // what the host's buffer holds by the rule
};

int forward(unsigned index, const int64_t *words) {
    const Function &function = functions[index];
    const Param *rules = params + function.first;
    char *msg = nullptr;
    for (unsigned i = 0; i < function.count; ++i)
        if (rules[i].message) msg = reinterpret_cast<char *>(words[i]);

    // Integers first: a size must be known before its buffer is measured.
    for (unsigned i = 0; i < function.count; ++i)
        if (rules[i].carry == Word && (words[i] < INT32_MIN || words[i] > int64_t(UINT32_MAX)))
            return fail_with(msg, MSG_BAD_PARAMETER_VALUE);

    Span spans[32];
    request.size = 0;
    request.failed = false;
    request.put32(0);
    request.put32(index);
    for (unsigned i = 0; i < function.count && i < 32; ++i) {
        const Param &rule = rules[i];
        switch (rule.carry) {
        case Word: request.put32(static_cast<uint32_t>(words[i])); break;
        case Ignored: break;
        case IntPtr: {
            int *p = reinterpret_cast<int *>(words[i]);
            request.put8(p != nullptr);
            if (p != nullptr) request.put(p, 4);
            break;
        }
        case Buffer: {
            char *p = reinterpret_cast<char *>(words[i]);
            spans[i] = {p, 0};
            request.put8(p != nullptr);
            if (p == nullptr) break;
            uint32_t capacity = 0, in = 0;
            switch (rule.rule) {
            case Terminated: {
                size_t n = strnlen(p, kMaxBuffer);
                if (n == kMaxBuffer) return fail_with(msg, MSG_BAD_PARAMETER_VALUE);
                capacity = in = static_cast<uint32_t>(n + 1);
                break;
            }
            case Fixed: capacity = in = spans[i].host_size = rule.bytes; break;
            case AtLeast:
                spans[i].host_size = rule.bytes;
                in = static_cast<uint32_t>(strnlen(p, rule.bytes));
                if (in < rule.bytes) ++in;
                capacity = rule.bytes < kMessageRoom ? kMessageRoom : rule.bytes;
                break;
            case SizedBy: {
                int32_t size = static_cast<int32_t>(words[rule.size_param]);
                if (size > int32_t(kMaxBuffer)) return fail_with(msg, MSG_BAD_PARAMETER_VALUE);
                capacity = in = spans[i].host_size = size < 0 ? 0 : uint32_t(size);
                break;
            }
            }
            if (!rule.copy_in) in = 0;
            request.put32(capacity);
            request.put32(in);
            request.put(p, in);
            break;
        }
        }
    }
    if (request.failed) return fail_with(msg, MSG_NOT_LOADED);
    uint32_t length = static_cast<uint32_t>(request.size - 4);
    memcpy(request.data, &length, 4);

    if (unbound) return fail_with(msg, MSG_NOT_LOADED);
    if (process == nullptr && (!start_worker() || unbound)) return fail_with(msg, MSG_NOT_LOADED);
    if (!write_all(request.data, static_cast<DWORD>(request.size)) || !read_frame()) {
        stop_worker();
        return fail_with(msg, MSG_WORKER_ENDED);
    }

    // The reply, checked against what was sent before anything is copied.
    Reader in{reply.data, reply.data + reply.size};
    int32_t rc = 0;
    bool ok = in.get(&rc, 4);
    for (unsigned i = 0; ok && i < function.count; ++i) {
        const Param &rule = rules[i];
        if (!rule.copy_back || words[i] == 0) continue;
        if (rule.carry == IntPtr) {
            ok = in.get(reinterpret_cast<int *>(words[i]), 4);
        } else if (rule.carry == Buffer) {
            uint32_t n = 0;
            ok = in.get(&n, 4) && n <= spans[i].host_size && size_t(in.end - in.p) >= n;
            if (ok) {
                memcpy(spans[i].at, in.p, n);
                in.p += n;
            }
        }
    }
    if (!ok || in.p != in.end) {
        stop_worker();
        return fail_with(msg, MSG_WORKER_ENDED);
    }
    return rc;
}

int call(unsigned index, const int64_t *words) {
    AcquireSRWLockExclusive(&lock);
    int rc = forward(index, words);
    ReleaseSRWLockExclusive(&lock);
    return rc;
}

// Every parameter as a 64-bit word: integers with their sign, pointers as
// their address (never sent: the table says what they point to).
inline int64_t W(int v) { return v; }
inline int64_t W(long long v) { return v; }
template <class T> inline int64_t W(T *p) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

#define RCW64_UNPAREN(...) __VA_ARGS__
#define RCW64_EXPORT(index, name, params, words)                  \
    extern "C" int name params {                                  \
        const int64_t all[] = {0, RCW64_UNPAREN words};           \
        return call(index, all + 1);                              \
    }
#include "exports64.inc"
#undef RCW64_EXPORT

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        self = instance;
        DisableThreadLibraryCalls(instance);
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        // FreeLibrary: the worker goes with the library. At process exit the
        // job's last handle closes by itself and takes the worker along.
        stop_worker();
        if (job != nullptr) CloseHandle(job);
        job = nullptr;
        request.release();
        reply.release();
    }
    return TRUE;
}
