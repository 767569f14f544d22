// The hosts on Windows: LoadLibrary, and the module's own file name.
#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "os.h"

namespace rcwcalls::os {

const char library_file[] = "rcwclient.dll";

std::string executable_folder() {
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string full(path, n);
    size_t cut = full.find_last_of("\\/");
    return cut == std::string::npos ? "." : full.substr(0, cut);
}

void *load(const std::string &path, std::string &error) {
    std::string native = path;
    std::replace(native.begin(), native.end(), '/', '\\');
    HMODULE library = LoadLibraryA(native.c_str());
    if (library == nullptr) error = "cannot be loaded (error " + std::to_string(GetLastError()) + ")";
    return reinterpret_cast<void *>(library);
}

void search_also(const std::string &folder) {
    std::string native = folder;
    std::replace(native.begin(), native.end(), '/', '\\');
    SetDllDirectoryA(native.c_str());
}

void *find(void *library, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void release(void *library) { FreeLibrary(static_cast<HMODULE>(library)); }

void set_environment(const char *name, const std::string &value) { _putenv_s(name, value.c_str()); }

void prepare_console() { SetConsoleOutputCP(CP_UTF8); }

}  // namespace rcwcalls::os
