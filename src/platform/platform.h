// The library's own part of the operating system, beside what it shares
// with the other components (os.h): the socket start-up, the error box, the
// load and unload hooks (hooks_<platform>.cpp).
#pragma once

#include "platform/os.h"

namespace rcw::platform {

// File names of the two backend libraries (given by the build), as the
// platform's loader is given them: bare names, so the standard search order
// applies.
inline constexpr char reader_driver_file[] = RCW_READER_DRIVER_FILE;
inline constexpr char card_service_file[] = RCW_CARD_SERVICE_FILE;

// Starts the socket layer the backends may rely on; false when it refuses.
// Platforms without such a layer answer true.
bool start_sockets();

// Tells the user that binding failed: a modal error box with the code page
// 936 text, captioned with the library's module name, where the platform has
// one; otherwise one line on standard error.
void show_error_box(const char *cp936_text);

// Tells the user that a backend could not be loaded at all: on Linux one
// line on standard error, `rcwclient: <file>: <the loader's reason>`; on
// Windows nothing (the host's load fails instead).
void report_load_failure(const char *file, const os::LoadFailure &failure);

}  // namespace rcw::platform
