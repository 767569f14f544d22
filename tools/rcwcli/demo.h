#pragma once

#include <ostream>

namespace rcwcalls {
class LoadedLibrary;
}

namespace rcwcli {

using rcwcalls::LoadedLibrary;

// Runs the desk sequence and writes its transcript; 0 when every step
// succeeded.
int demo(const LoadedLibrary &library, std::ostream &out);

}  // namespace rcwcli
