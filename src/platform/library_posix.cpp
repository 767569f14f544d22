// Library loading on Linux.
#include <dlfcn.h>

#include "platform/platform.h"

namespace rcw::platform {

bool start_sockets() { return true; }

// dlmopen into the main namespace is dlopen, except that the loader always
// sees this library as the caller: its own folder ($ORIGIN) is searched even
// when a dlopen wrapper (a sanitizer runtime, a preloaded tracer) sits between.
Library load_library(const char *file) { return dlmopen(LM_ID_BASE, file, RTLD_NOW | RTLD_LOCAL); }

void *find_entry_point(Library library, const char *name) { return dlsym(library, name); }

void release_library(Library library) { dlclose(library); }

}  // namespace rcw::platform
