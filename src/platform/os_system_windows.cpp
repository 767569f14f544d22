// The process and its module on Windows.
#include <windows.h>

#include <cstdlib>

#include "platform/os.h"

namespace rcw::os {
namespace {

std::string module_file(HMODULE module) {
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(module, path, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::string(path, n) : std::string();
}

}  // namespace

std::string executable_path() { return module_file(nullptr); }

std::string folder_of(const std::string &path) {
    std::size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? "." : path.substr(0, cut);
}

std::string module_folder(const void *address) {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCSTR>(address), &module);
    return folder_of(module_file(module));
}

void pin_module(const void *address) {
    HMODULE module = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       static_cast<LPCSTR>(address), &module);
}

std::string environment(const char *name) {
    char value[4096];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

void set_environment(const char *name, const std::string &value) { _putenv_s(name, value.c_str()); }

unsigned long process_id() { return GetCurrentProcessId(); }
unsigned long thread_id() { return GetCurrentThreadId(); }

std::int64_t monotonic_us() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return std::int64_t(count.QuadPart / frequency.QuadPart * 1000000 +
                        count.QuadPart % frequency.QuadPart * 1000000 / frequency.QuadPart);
}

std::int64_t wall_clock_us() {
    FILETIME t;
    GetSystemTimeAsFileTime(&t);
    std::int64_t ticks = (std::int64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime;  // 100 ns since 1601
    return ticks / 10 - 11644473600000000LL;
}

void write_error_line(const std::string &line) {
    std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

void write_error_text(const char *line) { write_error_line(line); }

void use_utf8_console() { SetConsoleOutputCP(CP_UTF8); }

int free_thread_slots() {
    std::vector<DWORD> taken;
    for (DWORD index; (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(index);
    for (DWORD index : taken) TlsFree(index);
    return static_cast<int>(taken.size());
}

bool AppendFile::open(const std::string &path, std::string &why) {
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = "cannot be opened (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    return true;
}

AppendFile::~AppendFile() {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

void AppendFile::write_line(const std::string &line) {
    if (handle_ == -1) return;
    DWORD written = 0;
    WriteFile(reinterpret_cast<HANDLE>(handle_), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace rcw::os
