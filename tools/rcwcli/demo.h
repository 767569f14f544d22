#pragma once

#include <ostream>

namespace rcwcalls {
class Session;
}

namespace rcwcli {

using rcwcalls::Session;

// Runs the desk sequence and writes its transcript; 0 when every step
// succeeded.
int demo(const Session &session, std::ostream &out);

}  // namespace rcwcli
