// The one seam between the library and the operating system. Everything
// outside src/platform/ calls these and never an OS function.
#pragma once

namespace rcw::platform {

using Library = void *;

// File names of the two backend libraries (given by the build), as the
// platform's loader is given them: bare names, so the standard search order
// applies.
inline constexpr char reader_driver_file[] = RCW_READER_DRIVER_FILE;
inline constexpr char card_service_file[] = RCW_CARD_SERVICE_FILE;

// Starts the socket layer the backends may rely on; false when it refuses.
// Platforms without such a layer answer true.
bool start_sockets();

// Loads a library by file name; null when it cannot be loaded.
Library load_library(const char *file);

// Finds an entry point by its exact name; null when it is not there.
void *find_entry_point(Library library, const char *name);

// Releases a library loaded by load_library.
void release_library(Library library);

// Tells the user that binding failed: a modal error box with the code page
// 936 text, captioned with the library's module name, where the platform has
// one; otherwise one line on standard error.
void show_error_box(const char *cp936_text);

}  // namespace rcw::platform
