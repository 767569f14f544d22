// Loading from a rig folder on Linux: the library's RUNPATH of $ORIGIN
// already makes the backends beside it the ones found.
#include "loader.h"
#include "platform/platform.h"

namespace host {

void *load_from_folder(const std::string &folder, const std::string &file, unsigned long *error) {
    void *handle = rcw::platform::load_library((folder + "/" + file).c_str());
    *error = handle == nullptr ? 1 : 0;
    return handle;
}

}  // namespace host
