// Libraries on Windows: the loader, given paths with native separators.
#include <windows.h>

#include <cstring>

#include "platform/os.h"

namespace rcw::os {
namespace {

// The path with backslashes; false when it does not fit.
bool native(const char *path, char (&out)[MAX_PATH]) {
    std::size_t length = std::strlen(path);
    if (length >= sizeof out) return false;
    for (std::size_t i = 0; i <= length; ++i) out[i] = path[i] == '/' ? '\\' : path[i];
    return true;
}

// "cannot be loaded (error N)", written by hand: the C runtime's formatting
// is more than a module loaded with the library should pull in.
Library noted(HMODULE library, DWORD error, LoadFailure *failure) {
    if (library == nullptr && failure != nullptr) {
        failure->code = error;
        char digits[12];
        int n = 0;
        do digits[n++] = static_cast<char>('0' + error % 10);
        while ((error /= 10) != 0);
        char *out = failure->reason;
        for (const char *p = "cannot be loaded (error "; *p != '\0';) *out++ = *p++;
        while (n > 0) *out++ = digits[--n];
        *out++ = ')';
        *out = '\0';
    }
    return reinterpret_cast<Library>(library);
}

}  // namespace

Library load_library(const char *file, LoadFailure *failure) {
    char path[MAX_PATH];
    HMODULE library = LoadLibraryA(native(file, path) ? path : file);
    return noted(library, GetLastError(), failure);
}

Library load_library_with_its_folder(const char *file, LoadFailure *failure) {
    // The search of the library's own folder takes a full path.
    char path[MAX_PATH], full[MAX_PATH];
    const char *given = native(file, path) ? path : file;
    DWORD n = GetFullPathNameA(given, MAX_PATH, full, nullptr);
    if (n > 0 && n < MAX_PATH) given = full;
    HMODULE library =
        LoadLibraryExA(given, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    DWORD error = GetLastError();
    // Systems without those search flags.
    if (library == nullptr) library = LoadLibraryExA(given, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return noted(library, error, failure);
}

void *find_symbol(Library library, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void release_library(Library library) { FreeLibrary(static_cast<HMODULE>(library)); }

void search_also(const char *folder) {
    if (folder == nullptr) {
        SetDllDirectoryA(nullptr);
        return;
    }
    char path[MAX_PATH], full[MAX_PATH];
    const char *given = native(folder, path) ? path : folder;
    DWORD n = GetFullPathNameA(given, MAX_PATH, full, nullptr);
    SetDllDirectoryA(n > 0 && n < MAX_PATH ? full : given);
}

}  // namespace rcw::os
