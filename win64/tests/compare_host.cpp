// The comparison host, built twice: as a 32-bit program that loads the 32-bit
// rcwclient.dll in-process beside the simulated backends, and as a 64-bit
// program that loads the 64-bit rcwclient.dll (whose worker loads them). Both
// run the same table of cases and write one transcript line per call: the
// return code and every buffer and integer the call could change, as hex.
// compare_test.py runs both and holds the transcripts against each other.
//
//   compare_host CASES OUT          the cases (the 32-bit build skips "only64")
//   compare_host --exit-child       loads the library, makes a call, prints its
//                                   worker's id and ends without unloading
//   compare_host --threads N CALLS  N threads call at once; every answer must be
//                                   the single-threaded one
//
// Arguments of a call (as rcwcli's): i:N an integer word (decimal or 0x),
// s:TEXT a UTF-8 text passed as code page 936, x:HEX input bytes, b:N an output
// buffer of N bytes, m or m:TEXT a message buffer of 1024 bytes, p:N a pointer
// to an int holding N. Buffers start filled with 0xA5 (a message buffer behind
// its text), so a byte written where the other side wrote none shows.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "rcwclient.h"

namespace {

constexpr bool kIs64 = sizeof(void *) == 8;

enum ExportIndex {
#define RCW_INDEX(conv, name, params) I_##name,
    RCWCLIENT_EXPORTS(RCW_INDEX)
#undef RCW_INDEX
        kExportCount
};
const char *const export_names[] = {
#define RCW_NAME(conv, name, params) #name,
    RCWCLIENT_EXPORTS(RCW_NAME)
#undef RCW_NAME
};

template <class T> T as(intptr_t word) {
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(word);
    else
        return static_cast<T>(word);
}
template <class... A, size_t... I>
int invoke_stdcall(int(RCW_STDCALL *f)(A...), const intptr_t *w, std::index_sequence<I...>) {
    return f(as<A>(w[I])...);
}
template <class... A> int invoke(int(RCW_STDCALL *f)(A...), const intptr_t *w) {
    return invoke_stdcall(f, w, std::index_sequence_for<A...>{});
}
#if !defined(_WIN64)
template <class... A, size_t... I>
int invoke_cdecl(int(RCW_CDECL *f)(A...), const intptr_t *w, std::index_sequence<I...>) {
    return f(as<A>(w[I])...);
}
template <class... A> int invoke(int(RCW_CDECL *f)(A...), const intptr_t *w) {
    return invoke_cdecl(f, w, std::index_sequence_for<A...>{});
}
#endif

template <class... A> constexpr int count_of(int(RCW_STDCALL *)(A...)) { return int(sizeof...(A)); }
#if !defined(_WIN64)
template <class... A> constexpr int count_of(int(RCW_CDECL *)(A...)) { return int(sizeof...(A)); }
#endif

int arity(int index) {
    switch (index) {
#define RCW_ARITY(conv, name, params) \
    case I_##name: return count_of(name##_fn{});
        RCWCLIENT_EXPORTS(RCW_ARITY)
#undef RCW_ARITY
    }
    return -1;
}

struct Library {
    HMODULE module = nullptr;
    std::vector<HMODULE> backends;
    void *address[kExportCount] = {};

    bool load(std::string &why);
    void unload() {
        if (module != nullptr) FreeLibrary(module);
        for (auto it = backends.rbegin(); it != backends.rend(); ++it) FreeLibrary(*it);
        module = nullptr;
        backends.clear();
    }
    int call(int index, const intptr_t *w) const {
        switch (index) {
#define RCW_CASE(conv, name, params) \
    case I_##name: return invoke(reinterpret_cast<name##_fn>(address[I_##name]), w);
            RCWCLIENT_EXPORTS(RCW_CASE)
#undef RCW_CASE
        }
        return -1;
    }
};

std::string own_folder() {
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string full(path, n);
    return full.substr(0, full.find_last_of("\\/"));
}

std::string env(const char *name) {
    const char *v = std::getenv(name);
    return v == nullptr ? "" : v;
}

// The 32-bit build loads the simulated backends first (RCW_COMPARE_SIM), as
// rcwcli does; the 64-bit build's worker does so itself (RCW_WORKER32_SIM).
bool Library::load(std::string &why) {
    if (!kIs64) {
        std::string sim = env("RCW_COMPARE_SIM");
        SetDllDirectoryA(sim.c_str());
        for (const char *file : {"hnqiccard.dll", "kvinterface.dll"}) {
            HMODULE backend = LoadLibraryA((sim + "\\" + file).c_str());
            if (backend == nullptr) {
                why = std::string(file) + " not loaded";
                return false;
            }
            backends.push_back(backend);
        }
    }
    module = LoadLibraryA((own_folder() + "\\rcwclient.dll").c_str());
    if (module == nullptr) {
        why = "rcwclient.dll not loaded: " + std::to_string(GetLastError());
        return false;
    }
    for (int i = 0; i < kExportCount; ++i)
        if ((address[i] = reinterpret_cast<void *>(GetProcAddress(module, export_names[i]))) == nullptr) {
            why = std::string("no export ") + export_names[i];
            return false;
        }
    return true;
}

std::string to_cp936(const std::string &utf8) {
    std::wstring wide(utf8.size() + 1, L'\0');
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), int(wide.size()));
    std::string out(4 * utf8.size() + 4, '\0');
    int m = WideCharToMultiByte(936, 0, wide.c_str(), n, out.data(), int(out.size()), nullptr, nullptr);
    out.resize(m > 0 ? m - 1 : 0);
    return out;
}

std::string hex(const void *data, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    const unsigned char *p = static_cast<const unsigned char *>(data);
    for (size_t i = 0; i < n; ++i) {
        out += digits[p[i] >> 4];
        out += digits[p[i] & 15];
    }
    return out;
}

std::vector<char> unhex(const std::string &text) {
    std::vector<char> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(char(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

constexpr size_t kMessageSize = 1024;
constexpr char kFill = char(0xA5);

struct Call {
    int index = -1;
    std::vector<std::string> args;
};

struct Case {
    std::string name, scenario;
    bool only64 = false, unbound = false, no_worker = false;
    std::vector<Call> calls;
};

// The arguments' storage for one call, and what is shown afterwards.
struct Prepared {
    std::vector<intptr_t> words;
    std::vector<std::vector<char>> buffers;  // by argument
    std::vector<int> ints;                   // by argument
    std::vector<char> shown;                 // by argument: 'b' buffer, 'p' int, 0 nothing
};

bool prepare(const Call &call, Prepared &p, std::string &why) {
    size_t n = call.args.size();
    p.words.assign(n, 0);
    p.buffers.assign(n, {});
    p.ints.assign(n, 0);
    p.shown.assign(n, 0);
    for (size_t i = 0; i < n; ++i) {
        const std::string &a = call.args[i];
        if (a.rfind("i:", 0) == 0) {
            p.words[i] = intptr_t(std::strtoll(a.c_str() + 2, nullptr, 0));
        } else if (a.rfind("s:", 0) == 0) {
            std::string text = to_cp936(a.substr(2));
            p.buffers[i].assign(text.begin(), text.end());
            p.buffers[i].push_back('\0');
            p.words[i] = reinterpret_cast<intptr_t>(p.buffers[i].data());
        } else if (a.rfind("x:", 0) == 0) {
            p.buffers[i] = unhex(a.substr(2));
            p.buffers[i].push_back(kFill);
            p.words[i] = reinterpret_cast<intptr_t>(p.buffers[i].data());
        } else if (a.rfind("b:", 0) == 0) {
            p.buffers[i].assign(std::stoul(a.substr(2)), kFill);
            p.words[i] = reinterpret_cast<intptr_t>(p.buffers[i].data());
            p.shown[i] = 'b';
        } else if (a == "m" || a.rfind("m:", 0) == 0) {
            std::string text = a.size() > 2 ? to_cp936(a.substr(2)) : "";
            p.buffers[i].assign(kMessageSize, kFill);
            std::memcpy(p.buffers[i].data(), text.c_str(), text.size() + 1);
            p.words[i] = reinterpret_cast<intptr_t>(p.buffers[i].data());
            p.shown[i] = 'b';
        } else if (a.rfind("p:", 0) == 0) {
            p.ints[i] = int(std::strtol(a.c_str() + 2, nullptr, 0));
            p.words[i] = reinterpret_cast<intptr_t>(&p.ints[i]);
            p.shown[i] = 'p';
        } else {
            why = "argument " + std::to_string(i + 1) + ": " + a;
            return false;
        }
    }
    return true;
}

std::string shown(const Prepared &p, int rc) {
    std::ostringstream out;
    out << "rc=" << rc;
    for (size_t i = 0; i < p.shown.size(); ++i) {
        if (p.shown[i] == 'b') out << " a" << i + 1 << "=" << hex(p.buffers[i].data(), p.buffers[i].size());
        if (p.shown[i] == 'p') out << " a" << i + 1 << "=" << p.ints[i];
    }
    return out.str();
}

int find_export(const std::string &name) {
    for (int i = 0; i < kExportCount; ++i)
        if (name == export_names[i]) return i;
    return -1;
}

// case NAME [only64] [unbound] / scenario FILE / call EXPORT ARG...
bool read_cases(const std::string &file, std::vector<Case> &cases) {
    std::ifstream in(file);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string word;
        if (!(words >> word) || word[0] == '#') continue;
        if (word == "case") {
            cases.emplace_back();
            words >> cases.back().name;
            while (words >> word) {
                if (word == "only64") cases.back().only64 = true;
                if (word == "unbound") cases.back().unbound = true;
                if (word == "noworker") cases.back().no_worker = true;
            }
        } else if (word == "expect") {
            continue;  // for compare_test.py
        } else if (word == "scenario" && !cases.empty()) {
            words >> cases.back().scenario;
        } else if (word == "call" && !cases.empty()) {
            Call call;
            words >> word;
            call.index = find_export(word);
            while (words >> word) call.args.push_back(word);
            if (call.index < 0 || int(call.args.size()) != arity(call.index)) {
                std::cerr << file << ":" << number << ": unknown export or wrong argument count\n";
                return false;
            }
            cases.back().calls.push_back(call);
        } else {
            std::cerr << file << ":" << number << ": " << line << "\n";
            return false;
        }
    }
    return true;
}

// The 32-bit workers this process started and that still run.
std::vector<DWORD> my_workers() {
    std::vector<DWORD> found;
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL ok = Process32FirstW(snap, &entry); ok; ok = Process32NextW(snap, &entry))
        if (entry.th32ParentProcessID == GetCurrentProcessId() && _wcsicmp(entry.szExeFile, L"rcwclient-worker32.exe") == 0) {
            HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, entry.th32ProcessID);
            if (h != nullptr && WaitForSingleObject(h, 0) == WAIT_TIMEOUT) found.push_back(entry.th32ProcessID);
            if (h != nullptr) CloseHandle(h);
        }
    CloseHandle(snap);
    return found;
}

bool gone(DWORD pid, DWORD ms) {
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (h == nullptr) return true;
    bool ended = WaitForSingleObject(h, ms) == WAIT_OBJECT_0;
    CloseHandle(h);
    return ended;
}

int run_cases(const std::string &cases_file, const std::string &out_file) {
    std::vector<Case> cases;
    if (!read_cases(cases_file, cases)) return 2;
    std::ofstream out(out_file, std::ios::binary);
    std::string worker = env("RCW_WORKER32"), sim = env("RCW_WORKER32_SIM");
    int status = 0;
    for (const Case &c : cases) {
        if (c.only64 && !kIs64) continue;
        // The built-in demo desk, or the case's scenario file.
        // (The C runtime keeps its own copy of the environment, which the
        // simulated backends read in-process; the worker inherits Windows'.)
        SetEnvironmentVariableA("RCW_SIM_SCENARIO", c.scenario.empty() ? nullptr : c.scenario.c_str());
        _putenv_s("RCW_SIM_SCENARIO", c.scenario.c_str());
        if (kIs64 && c.unbound) {
            SetEnvironmentVariableA("RCW_WORKER32", env("RCW_COMPARE_UNBOUND_WORKER").c_str());
            SetEnvironmentVariableA("RCW_WORKER32_SIM", nullptr);
        }
        if (kIs64 && c.no_worker) SetEnvironmentVariableA("RCW_WORKER32", "C:\\nowhere\\rcwclient-worker32.exe");
        Library lib;
        std::string why;
        if (!lib.load(why)) {
            std::cerr << c.name << ": " << why << "\n";
            return 1;
        }
        int k = 0;
        for (const Call &call : c.calls) {
            Prepared p;
            if (!prepare(call, p, why)) {
                std::cerr << c.name << ": " << why << "\n";
                return 2;
            }
            int rc = lib.call(call.index, p.words.data());
            out << c.name << " " << ++k << " " << export_names[call.index] << " " << shown(p, rc) << "\n";
        }
        if (kIs64) {
            // One worker at most while loaded; none once unloaded.
            std::vector<DWORD> workers = my_workers();
            if (workers.size() > 1) {
                std::cerr << c.name << ": " << workers.size() << " workers\n";
                status = 1;
            }
            lib.unload();
            for (DWORD pid : workers)
                if (!gone(pid, 5000)) {
                    std::cerr << c.name << ": worker " << pid << " left after unloading\n";
                    status = 1;
                }
            SetEnvironmentVariableA("RCW_WORKER32", worker.c_str());
            SetEnvironmentVariableA("RCW_WORKER32_SIM", sim.c_str());
        } else {
            lib.unload();
        }
    }
    return status;
}

// A process that ends without unloading: its worker must end with it.
int exit_child() {
    Library lib;
    std::string why;
    if (!lib.load(why)) return 1;
    char msg[kMessageSize] = "";
    lib.call(I_rcw_closedevice, std::vector<intptr_t>{0, reinterpret_cast<intptr_t>(msg)}.data());
    std::vector<DWORD> workers = my_workers();
    std::cout << (workers.size() == 1 ? workers[0] : 0) << std::endl;
    ExitProcess(0);
}

int exit_check() {
    // Runs the child, reads its worker's id and waits for that worker to end.
    std::string self(MAX_PATH, '\0');
    self.resize(GetModuleFileNameA(nullptr, self.data(), MAX_PATH));
    std::string command = "\"" + self + "\" --exit-child";
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE read_end, write_end;
    CreatePipe(&read_end, &write_end, &inherit, 0);
    SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info)) return 1;
    CloseHandle(write_end);
    std::string text;
    char chunk[64];
    DWORD n = 0;
    while (ReadFile(read_end, chunk, sizeof chunk, &n, nullptr) && n > 0) text.append(chunk, n);
    WaitForSingleObject(info.hProcess, 30000);
    DWORD pid = std::strtoul(text.c_str(), nullptr, 10);
    if (pid == 0) {
        std::cerr << "the child had no worker\n";
        return 1;
    }
    if (!gone(pid, 10000)) {
        std::cerr << "worker " << pid << " outlived its process\n";
        return 1;
    }
    std::cout << "worker " << pid << " ended with its process\n";
    return 0;
}

// Several threads read the card number at once: each answer must be the one
// a single call gives.
int threads(int count, int calls) {
    Library lib;
    std::string why;
    if (!lib.load(why)) return 1;
    auto once = [&lib](std::string &answer) {
        char msg[kMessageSize] = "", number[32], region[8];
        std::memset(number, kFill, sizeof number);
        std::memset(region, kFill, sizeof region);
        intptr_t w[] = {reinterpret_cast<intptr_t>("350102"), reinterpret_cast<intptr_t>("0001"),
                        reinterpret_cast<intptr_t>(number), 32, reinterpret_cast<intptr_t>(region), 8,
                        reinterpret_cast<intptr_t>(msg)};
        int rc = lib.call(I_rcw_readopencardno_local, w);
        answer = std::to_string(rc) + hex(number, 32) + hex(region, 8) + msg;
    };
    char msg[kMessageSize] = "";
    intptr_t open[] = {0, 1, 2, reinterpret_cast<intptr_t>("350102"), 0, reinterpret_cast<intptr_t>(msg)};
    if (lib.call(I_rcw_opendevice, open) != 0) return 1;
    std::string expected;
    once(expected);
    std::vector<int> wrong(count, 0);
    std::vector<std::thread> pool;
    for (int t = 0; t < count; ++t)
        pool.emplace_back([&, t] {
            std::string answer;
            for (int i = 0; i < calls; ++i) {
                once(answer);
                if (answer != expected) ++wrong[t];
            }
        });
    for (auto &t : pool) t.join();
    int total = 0;
    for (int w : wrong) total += w;
    std::cout << count << " threads x " << calls << " calls: " << total << " answers differ; workers "
              << my_workers().size() << "\n";
    bool one = my_workers().size() == 1;
    lib.unload();
    return total == 0 && one ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::string(argv[1]) == "--exit-child") return exit_child();
    if (argc == 2 && std::string(argv[1]) == "--exit-check") return exit_check();
    if (argc == 4 && std::string(argv[1]) == "--threads") return threads(std::atoi(argv[2]), std::atoi(argv[3]));
    if (argc == 3) return run_cases(argv[1], argv[2]);
    std::cerr << "usage: compare_host CASES OUT | --exit-check | --threads N CALLS\n";
    return 2;
}
