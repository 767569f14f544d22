// rcwbench: what a call costs through the 64-bit rcwclient.dll, measured
// against the same call through the 32-bit one in-process and against a bare
// round trip on a named pipe between the same two processes (this program
// and a 32-bit worker). Built twice, like the comparison host; run by
// win64/bench/run.sh, figures in docs/performance.md.
//
//   rcwbench CALLS   32-bit: the call in-process (simulated backends from
//                    RCW_COMPARE_SIM); 64-bit: the call through the 64-bit
//                    library (worker from RCW_WORKER32, backends from
//                    RCW_WORKER32_SIM), then the bare round trip
//
// The call: rcw_readopencardno_local, after rcw_opendevice, against the
// simulated desk: a record query with two output buffers and a message.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "protocol.h"
#include "rcwclient.h"

namespace {

using Clock = std::chrono::steady_clock;

void report(const char *what, std::vector<double> &us) {
    std::sort(us.begin(), us.end());
    double median = us[us.size() / 2];
    double p99 = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    std::printf("%-44s calls %zu  median %8.1f us  p99 %8.1f us\n", what, us.size(), median, p99);
}

std::string own_folder() {
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string full(path, n);
    return full.substr(0, full.find_last_of("\\/"));
}

bool write_all(HANDLE h, const void *p, DWORD n) {
    DWORD done = 0;
    return WriteFile(h, p, n, &done, nullptr) && done == n;
}
bool read_all(HANDLE h, void *p, DWORD n) {
    char *at = static_cast<char *>(p);
    while (n > 0) {
        DWORD done = 0;
        if (!ReadFile(h, at, n, &done, nullptr) || done == 0) return false;
        at += done;
        n -= done;
    }
    return true;
}

// A worker of our own on a pipe of our own, for the bare round trip: it
// answers the ping frame at once, one frame each way, the least any call
// through the library costs.
HANDLE bare_worker() {
    const char *worker = std::getenv("RCW_WORKER32");
    if (worker == nullptr) return nullptr;
    char name[64];
    std::snprintf(name, sizeof name, "\\\\.\\pipe\\rcwclient64-%08lx-bench", GetCurrentProcessId());
    HANDLE pipe = CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
                                   1 << 16, 1 << 16, 0, nullptr);
    std::string command = std::string("\"") + worker + "\" " + name;
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (pipe == INVALID_HANDLE_VALUE ||
        !CreateProcessA(worker, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &info))
        return nullptr;
    if (!ConnectNamedPipe(pipe, nullptr) && GetLastError() != ERROR_PIPE_CONNECTED) return nullptr;
    uint32_t hello[2];
    if (!read_all(pipe, hello, 8) || hello[1] != rcw64::Bound) return nullptr;
    return pipe;
}

// The 32-bit build measures the call in-process; the 64-bit build the call
// through the library and the bare round trip, one of each in turn, so that
// both meet the same load of the machine.
int measure(int calls) {
    bool is64 = sizeof(void *) == 8;
    if (!is64) {
        const char *sim = std::getenv("RCW_COMPARE_SIM");
        if (sim == nullptr) return 2;
        SetDllDirectoryA(sim);
        for (const char *file : {"\\hnqiccard.dll", "\\kvinterface.dll"})
            if (LoadLibraryA((std::string(sim) + file).c_str()) == nullptr) return 1;
    }
    HANDLE bare = is64 ? bare_worker() : nullptr;
    if (is64 && bare == nullptr) {
        std::fprintf(stderr, "no worker for the bare round trip\n");
        return 1;
    }
    HMODULE lib = LoadLibraryA((own_folder() + "\\rcwclient.dll").c_str());
    if (lib == nullptr) return 1;
    auto open = reinterpret_cast<rcw_opendevice_fn>(reinterpret_cast<void *>(GetProcAddress(lib, "rcw_opendevice")));
    auto query = reinterpret_cast<rcw_readopencardno_local_fn>(
        reinterpret_cast<void *>(GetProcAddress(lib, "rcw_readopencardno_local")));
    char msg[1024] = "", number[32], region[8];
    if (open(0, 1, 2, "350102", 0, msg) != 0) {
        std::fprintf(stderr, "rcw_opendevice failed\n");
        return 1;
    }
    std::vector<double> call_us, bare_us;
    call_us.reserve(calls);
    bare_us.reserve(calls);
    const uint32_t ping[2] = {4, rcw64::kPing};
    for (int i = 0; i < calls + calls / 10; ++i) {
        msg[0] = '\0';
        auto start = Clock::now();
        int rc = query("350102", "0001", rcw_word(number), sizeof number, rcw_word(region), sizeof region, msg);
        auto end = Clock::now();
        if (rc != 0) {
            std::fprintf(stderr, "rcw_readopencardno_local: %d\n", rc);
            return 1;
        }
        if (i >= calls / 10) call_us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        if (bare == nullptr) continue;
        uint32_t answer[2];
        start = Clock::now();
        if (!write_all(bare, ping, 8) || !read_all(bare, answer, 8)) return 1;
        end = Clock::now();
        if (i >= calls / 10) bare_us.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    report(is64 ? "64-bit host, 64-bit rcwclient.dll (worker)" : "32-bit host, 32-bit rcwclient.dll in-process", call_us);
    if (is64) report("bare named-pipe round trip, same two processes", bare_us);
    FreeLibrary(lib);
    if (bare != nullptr) CloseHandle(bare);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    int calls = argc > 1 ? std::atoi(argv[1]) : 10000;
    if (calls < 100) calls = 100;
    return measure(calls);
}
