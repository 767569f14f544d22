// Files that spy-scenario writes: a scenario of a full recording holds
// patients' data, so only its owner may read it.
#pragma once

#include <memory>
#include <ostream>
#include <string>

namespace rcwcli {

// PATH made (or emptied) readable by its owner only, without following a
// link; null when it cannot be, or is not a regular file of the user's own.
std::unique_ptr<std::ostream> open_private(const std::string &path);
// Standard output redirected into a file (`> desk.json`): that file is
// made readable by its owner only.
void make_private_if_file(std::ostream &out);

}  // namespace rcwcli
