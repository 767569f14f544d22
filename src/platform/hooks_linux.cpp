// Load and unload hooks and the error box on Linux.
//
// Binding runs when the library is loaded; a failed binding leaves it loaded
// but unbound, since a Linux library cannot refuse its own load. Teardown runs
// when the host's dlclose really unloads it, or at process exit.
#include <iconv.h>

#include <cstdio>
#include <cstring>

#include "core/library_instance.h"
#include "platform/os.h"
#include "platform/platform.h"

namespace rcw::platform {

bool start_sockets() { return true; }

void report_load_failure(const char *file, const os::LoadFailure &failure) {
    const char *reason = failure.reason;
    // The loader names the file itself when it is the one it could not open;
    // a reason about another file (a dependency, a path found) stays whole.
    const std::size_t length = std::strlen(file);
    if (std::strncmp(reason, file, length) == 0 && std::strncmp(reason + length, ": ", 2) == 0)
        reason += length + 2;
    char line[1024];
    std::snprintf(line, sizeof line, "rcwclient: %s: %s", file, reason);
    os::write_error_text(line);
}

void show_error_box(const char *cp936_text) {
    char utf8[512] = {};
    const char *shown = cp936_text;
    iconv_t cd = iconv_open("UTF-8", "CP936");
    if (cd != reinterpret_cast<iconv_t>(-1)) {
        char *in = const_cast<char *>(cp936_text);
        size_t in_left = std::strlen(cp936_text);
        char *out = utf8;
        size_t out_left = sizeof utf8 - 1;
        if (iconv(cd, &in, &in_left, &out, &out_left) != static_cast<size_t>(-1)) shown = utf8;
        iconv_close(cd);
    }
    char line[1024];
    std::snprintf(line, sizeof line, "rcwclient: %s", shown);
    os::write_error_text(line);
}

}  // namespace rcw::platform

namespace {

__attribute__((constructor)) void on_load() { rcw::library_instance().attach(); }

__attribute__((destructor)) void on_unload() { rcw::library_instance().detach(); }

}  // namespace
