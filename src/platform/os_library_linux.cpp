// Libraries on Linux: the dynamic loader.
#include <dlfcn.h>

#include <cstring>

#include "platform/os.h"

namespace rcw::os {
namespace {

void note_failure(LoadFailure *failure) {
    const char *reason = dlerror();
    if (failure == nullptr) return;
    failure->code = 1;
    std::strncpy(failure->reason, reason != nullptr ? reason : "cannot be loaded", sizeof failure->reason - 1);
    failure->reason[sizeof failure->reason - 1] = '\0';
}

}  // namespace

// dlmopen into the main namespace is dlopen, except that the loader always
// sees the module calling it as the caller.
Library load_library(const char *file, LoadFailure *failure) {
    Library library = dlmopen(LM_ID_BASE, file, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) note_failure(failure);
    return library;
}

Library load_library_with_its_folder(const char *path, LoadFailure *failure) { return load_library(path, failure); }

void *find_symbol(Library library, const char *name) { return dlsym(library, name); }

void release_library(Library library) { dlclose(library); }

void search_also(const char *) {}

}  // namespace rcw::os
