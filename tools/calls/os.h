// The little the hosts need of the operating system: where it runs from, and
// loading libraries.
#pragma once

#include <string>

namespace rcwcalls::os {

// The folder of the running executable, without a trailing separator.
std::string executable_folder();

// Loads a library by path (or bare name: the platform's search); null and a
// reason in `error` when it cannot be loaded.
void *load(const std::string &path, std::string &error);
void *find(void *library, const char *name);

// Lets the libraries loaded next find their dependencies in that folder too
// (after the program's own folder, where the library and DesAlgo lie).
void search_also(const std::string &folder);
void release(void *library);

// File names of the library and the two backends on this platform (the
// backends' given by the build).
extern const char library_file[];
inline constexpr char reader_driver_file[] = RCW_READER_DRIVER_FILE;
inline constexpr char card_service_file[] = RCW_CARD_SERVICE_FILE;

void set_environment(const char *name, const std::string &value);

// Texts written to the console as UTF-8 (set up once).
void prepare_console();

}  // namespace rcwcalls::os
