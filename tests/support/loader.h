// Loading the library as a host does, without the test framework (the test
// host and the fuzz targets share it).
#pragma once

#include <string>

namespace host {

// Loads a library file from a folder so that the backends it loads by bare
// name are found in that folder (on Windows the folder is searched while it loads). On failure: null,
// and the platform's error code (1 on Linux).
void *load_from_folder(const std::string &folder, const std::string &file, unsigned long *error);

}  // namespace host
