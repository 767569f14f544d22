// Windows has no mode bits: who reads the scenario follows its folder.
#include <fstream>

#include "private_file.h"

namespace rcwcli {

std::unique_ptr<std::ostream> open_private(const std::string &path) {
    auto out = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::trunc);
    if (!*out) return nullptr;
    return out;
}

void make_private_if_file(std::ostream &) {}

}  // namespace rcwcli
