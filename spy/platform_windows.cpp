// The spy on Windows.
#include <windows.h>

#include <algorithm>

#include "platform.h"

namespace spy::platform {

void *load(const std::string &path, std::string &why) {
    std::string native = path;
    std::replace(native.begin(), native.end(), '/', '\\');
    // The real backend finds its own dependencies in its own folder (which
    // takes a full path) and, as usual, in the program's and the system's.
    char full[MAX_PATH];
    DWORD n = GetFullPathNameA(native.c_str(), MAX_PATH, full, nullptr);
    if (n > 0 && n < MAX_PATH) native.assign(full, n);
    HMODULE library =
        LoadLibraryExA(native.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    DWORD error = GetLastError();
    if (library == nullptr) library = LoadLibraryExA(native.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library == nullptr) why = "cannot be loaded (error " + std::to_string(error) + ")";
    return reinterpret_cast<void *>(library);
}

void *find(void *library, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void release(void *library) { FreeLibrary(static_cast<HMODULE>(library)); }

std::string own_folder() {
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&own_folder), &self);
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(self, path, MAX_PATH);
    std::string file(path, n);
    std::size_t cut = file.find_last_of("\\/");
    return cut == std::string::npos ? "." : file.substr(0, cut);
}

std::string environment(const char *name) {
    char value[4096];
    DWORD n = GetEnvironmentVariableA(name, value, sizeof value);
    return n > 0 && n < sizeof value ? std::string(value, n) : std::string();
}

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

bool LogFile::open(const std::string &path, std::string &why) {
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = "cannot be opened (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    handle = reinterpret_cast<std::intptr_t>(file);
    return true;
}

LogFile::~LogFile() {
    if (handle != -1) CloseHandle(reinterpret_cast<HANDLE>(handle));
}

void LogFile::write_line(const std::string &line) {
    if (handle == -1) return;
    DWORD written = 0;
    WriteFile(reinterpret_cast<HANDLE>(handle), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void stay_loaded() {
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCSTR>(&stay_loaded), &self);
}

void say(const std::string &line) {
    std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace spy::platform
