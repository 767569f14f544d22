// Library loading on Windows.
#include <windows.h>

#include "platform/platform.h"

namespace rcw::platform {

Library load_library(const char *file) { return reinterpret_cast<Library>(LoadLibraryA(file)); }

void *find_entry_point(Library library, const char *name) {
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void release_library(Library library) { FreeLibrary(static_cast<HMODULE>(library)); }

}  // namespace rcw::platform
