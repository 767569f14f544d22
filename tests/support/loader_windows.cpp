// Loading from a rig folder on Windows. The backends are loaded by bare
// name, and the standard search order starts with the test program's folder,
// not the library's: the rig folder is made the DLL directory for the
// duration of the load, so its backends win.
#include <windows.h>

#include "loader.h"

namespace host {

void *load_from_folder(const std::string &folder, const std::string &file, unsigned long *error) {
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(folder.c_str(), sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full) {
        *error = GetLastError();
        return nullptr;
    }
    const std::string path = std::string(full) + "\\" + file;
    SetDllDirectoryA(full);
    HMODULE handle = LoadLibraryA(path.c_str());
    *error = handle == nullptr ? GetLastError() : 0;
    SetDllDirectoryA(nullptr);
    return reinterpret_cast<void *>(handle);
}

}  // namespace host
