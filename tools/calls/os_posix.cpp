// The hosts on Linux: dlopen, and /proc for its own place.
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "os.h"

namespace rcwcalls::os {

const char library_file[] = "librcwclient.so.1";

std::string executable_folder() {
    char path[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    std::string full(path, static_cast<size_t>(n));
    return full.substr(0, full.find_last_of('/'));
}

void *load(const std::string &path, std::string &error) {
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char *why = dlerror();
        error = why != nullptr ? why : "cannot be loaded";
    }
    return library;
}

void *find(void *library, const char *name) { return dlsym(library, name); }

// Each simulated backend finds the others through its own run path.
void search_also(const std::string &) {}

void release(void *library) { dlclose(library); }

void set_environment(const char *name, const std::string &value) { setenv(name, value.c_str(), 1); }

void prepare_console() {}

}  // namespace rcwcalls::os
