// rcwclient-worker32.exe: the 32-bit process in which the 64-bit
// rcwclient.dll runs every call. It lies beside the 32-bit rcwclient.dll and
// the desk's backends, loads that library from its own folder (so Windows
// finds the backends in the program's folder, as for any 32-bit desk
// program), and answers the requests of the one client that started it on
// the pipe named on its command line (protocol.h).
//
// RCW_WORKER32_SIM names a folder of simulated backends to load first, by
// their full path, as rcwcli does with --sim; without it the backends are the
// real ones beside the library.
#include <windows.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "protocol.h"
#include "rcwclient.h"

#include "win64_table.inc"

namespace {

using namespace rcw64;

enum ExportIndex {
#define RCW_INDEX(conv, name, params) I_##name,
    RCWCLIENT_EXPORTS(RCW_INDEX)
#undef RCW_INDEX
        kExportCount
};
static_assert(kExportCount == 44, "the header's export list");

const char *const export_names[] = {
#define RCW_NAME(conv, name, params) #name,
    RCWCLIENT_EXPORTS(RCW_NAME)
#undef RCW_NAME
};

HANDLE pipe;
void *addresses[kExportCount];

// A worker that crashes ends without an error box or a debugger: the client
// sees its pipe break and reports the reader closed.
void end_on_abort(int) { TerminateProcess(GetCurrentProcess(), 3); }
LONG WINAPI end_on_fault(EXCEPTION_POINTERS *) {
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_EXECUTE_HANDLER;
}

bool write_all(const void *data, DWORD n) {
    const char *p = static_cast<const char *>(data);
    while (n > 0) {
        DWORD done = 0;
        if (!WriteFile(pipe, p, n, &done, nullptr) || done == 0) return false;
        p += done;
        n -= done;
    }
    return true;
}

std::string own_folder() {
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string full(path, n);
    size_t cut = full.find_last_of("\\/");
    return cut == std::string::npos ? "." : full.substr(0, cut);
}

// Loads the 32-bit library (after the simulated backends, when asked) and
// finds its 44 exports; false when any of it fails.
bool load_library() {
    const char *sim = std::getenv("RCW_WORKER32_SIM");
    if (sim != nullptr && *sim != '\0') {
        std::string folder = sim;
        SetDllDirectoryA(folder.c_str());
        for (const char *file : {RCW_READER_DRIVER_FILE, RCW_CARD_SERVICE_FILE})
            if (LoadLibraryA((folder + "\\" + file).c_str()) == nullptr) return false;
    }
    HMODULE library = LoadLibraryA((own_folder() + "\\rcwclient.dll").c_str());
    if (library == nullptr) return false;
    for (int i = 0; i < kExportCount; ++i)
        if ((addresses[i] = reinterpret_cast<void *>(GetProcAddress(library, export_names[i]))) == nullptr)
            return false;
    return true;
}

// The export's arguments, each a 32-bit word, handed on in its C type.
template <class T> T as(uint32_t word) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(static_cast<uintptr_t>(word));
    else
        return static_cast<T>(static_cast<int32_t>(word));
}

template <class... A, size_t... I>
int invoke_stdcall(int(RCW_STDCALL *f)(A...), const uint32_t *w, std::index_sequence<I...>) {
    return f(as<A>(w[I])...);
}
template <class... A, size_t... I>
int invoke_cdecl(int(RCW_CDECL *f)(A...), const uint32_t *w, std::index_sequence<I...>) {
    return f(as<A>(w[I])...);
}
template <class... A> int invoke(int(RCW_STDCALL *f)(A...), const uint32_t *w) {
    return invoke_stdcall(f, w, std::index_sequence_for<A...>{});
}
#if defined(_WIN32) && !defined(_WIN64)
template <class... A> int invoke(int(RCW_CDECL *f)(A...), const uint32_t *w) {
    return invoke_cdecl(f, w, std::index_sequence_for<A...>{});
}
#endif

int call_export(unsigned index, const uint32_t *words) {
    switch (index) {
#define RCW_CASE(conv, name, params) \
    case I_##name: return invoke(reinterpret_cast<name##_fn>(addresses[I_##name]), words);
        RCWCLIENT_EXPORTS(RCW_CASE)
#undef RCW_CASE
    }
    return -1;
}

// Reads a request, never past its end.
struct Reader {
    const char *p, *end;
    bool get(void *out, size_t n) {
        if (static_cast<size_t>(end - p) < n) return false;
        std::memcpy(out, p, n);
        p += n;
        return true;
    }
};

struct Out {
    std::vector<char> buffer;  // capacity bytes and one zero behind
    int32_t value = 0;
    bool present = false;
};

// Runs one request; false on a malformed one (the worker then ends).
bool serve(const std::vector<char> &frame, std::vector<char> &answer) {
    Reader in{frame.data(), frame.data() + frame.size()};
    uint32_t index = 0;
    if (!in.get(&index, 4)) return false;
    answer.assign(4, 0);
    if (index == kPing) return in.p == in.end;
    if (index >= function_count || index >= kExportCount) return false;
    const Function &function = functions[index];
    const Param *rules = params + function.first;
    uint32_t words[32] = {};
    Out outs[32];
    if (function.count > 32) return false;
    for (unsigned i = 0; i < function.count; ++i) {
        const Param &rule = rules[i];
        Out &out = outs[i];
        uint8_t present = 0;
        switch (rule.carry) {
        case Word:
            if (!in.get(&words[i], 4)) return false;
            break;
        case Ignored: break;
        case IntPtr:
            if (!in.get(&present, 1)) return false;
            if (present && !in.get(&out.value, 4)) return false;
            out.present = present;
            words[i] = present ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&out.value)) : 0;
            break;
        case Buffer: {
            if (!in.get(&present, 1)) return false;
            out.present = present;
            if (!present) break;
            uint32_t capacity = 0, n = 0;
            if (!in.get(&capacity, 4) || !in.get(&n, 4) || capacity > kMaxBuffer || n > capacity) return false;
            out.buffer.assign(capacity + 1, 0);
            if (!in.get(out.buffer.data(), n)) return false;
            words[i] = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(out.buffer.data()));
            break;
        }
        }
    }
    if (in.p != in.end) return false;
    int32_t rc = call_export(index, words);
    std::memcpy(answer.data(), &rc, 4);
    for (unsigned i = 0; i < function.count; ++i) {
        const Param &rule = rules[i];
        Out &out = outs[i];
        if (!rule.copy_back || !out.present) continue;
        if (rule.carry == IntPtr) {
            answer.insert(answer.end(), reinterpret_cast<char *>(&out.value), reinterpret_cast<char *>(&out.value) + 4);
        } else if (rule.carry == Buffer) {
            // A text buffer of "at least" its size: the text and its
            // terminator, never more than the host's buffer holds.
            uint32_t n = static_cast<uint32_t>(out.buffer.size() - 1);
            if (rule.rule == AtLeast) {
                uint32_t text = static_cast<uint32_t>(strnlen(out.buffer.data(), rule.bytes));
                n = text < rule.bytes ? text + 1 : rule.bytes;
            }
            answer.insert(answer.end(), reinterpret_cast<char *>(&n), reinterpret_cast<char *>(&n) + 4);
            answer.insert(answer.end(), out.buffer.data(), out.buffer.data() + n);
        }
    }
    return true;
}

bool send_frame(const std::vector<char> &body) {
    std::vector<char> frame(4 + body.size());
    uint32_t length = static_cast<uint32_t>(body.size());
    std::memcpy(frame.data(), &length, 4);
    std::memcpy(frame.data() + 4, body.data(), body.size());
    return write_all(frame.data(), static_cast<DWORD>(frame.size()));
}

}  // namespace

int main(int argc, char **argv) {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    std::signal(SIGABRT, end_on_abort);
    SetUnhandledExceptionFilter(end_on_fault);
    if (argc != 2 || std::strncmp(argv[1], "\\\\.\\pipe\\", 9) != 0) return 2;
    pipe = CreateFileA(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return 1;
    // Only the process that started this one may be at the other end.
    ULONG server = 0;
    DWORD parent = 0;
    {
        // The parent's id is in the pipe's name (rcwclient64-<pid hex>-...).
        const char *dash = std::strchr(argv[1] + 9, '-');
        if (dash != nullptr) parent = std::strtoul(dash + 1, nullptr, 16);
    }
    if (GetNamedPipeServerProcessId(pipe, &server) && server != parent) return 1;

    uint32_t hello = load_library() ? Bound : Unbound;
    if (!send_frame(std::vector<char>(reinterpret_cast<char *>(&hello), reinterpret_cast<char *>(&hello) + 4)))
        return 1;
    if (hello != Bound) return 0;

    // A request mostly arrives with one read.
    std::vector<char> in(1 << 16), frame, answer;
    size_t have = 0;
    for (;;) {
        while (have < 4 || have < 4 + size_t(*reinterpret_cast<uint32_t *>(in.data()))) {
            if (have >= 4) {
                uint32_t length = *reinterpret_cast<uint32_t *>(in.data());
                if (length > kMaxFrame) return 1;
                if (in.size() < 4 + size_t(length)) in.resize(4 + size_t(length));
            }
            DWORD done = 0;
            if (!ReadFile(pipe, in.data() + have, DWORD(in.size() - have), &done, nullptr) || done == 0) return 0;
            have += done;
        }
        uint32_t length = *reinterpret_cast<uint32_t *>(in.data());
        frame.assign(in.begin() + 4, in.begin() + 4 + length);
        // The client waits for the answer: nothing follows the request.
        if (have != 4 + size_t(length)) return 1;
        have = 0;
        if (!serve(frame, answer) || !send_frame(answer)) return 1;
    }
}
