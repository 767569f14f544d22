// Library loading on Linux.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace rcw::platform {

bool start_sockets() { return true; }

// dlmopen into the main namespace is dlopen, except that the loader always
// sees this library as the caller: its own folder ($ORIGIN) is searched even
// when a dlopen wrapper (a sanitizer runtime, a preloaded tracer) sits between.
Library load_library(const char *file) { return dlmopen(LM_ID_BASE, file, RTLD_NOW | RTLD_LOCAL); }

void *find_entry_point(Library library, const char *name) { return dlsym(library, name); }

void release_library(Library library) { dlclose(library); }

void report_load_failure(const char *file) {
    const char *reason = dlerror();
    if (reason == nullptr) reason = "cannot be loaded";
    // The loader names the file itself when it is the one it could not open;
    // a reason about another file (a dependency, a path found) stays whole.
    const std::size_t length = std::strlen(file);
    if (std::strncmp(reason, file, length) == 0 && std::strncmp(reason + length, ": ", 2) == 0)
        reason += length + 2;
    std::fprintf(stderr, "rcwclient: %s: %s\n", file, reason);
}

}  // namespace rcw::platform
