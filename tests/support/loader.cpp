// Loading from a rig folder. On Linux the library's run path of $ORIGIN
// already makes the backends beside it the ones found. On Windows the
// backends are loaded by bare name, and the standard search order starts
// with the test program's folder, not the library's: the rig folder is
// searched too while the library loads, and before the system's folders.
#include <filesystem>

#include "loader.h"
#include "platform/os.h"

namespace host {

void *load_from_folder(const std::string &folder, const std::string &file, unsigned long *error) {
    const std::string full = std::filesystem::absolute(folder).string();
    rcw::os::search_also(full.c_str());
    rcw::os::LoadFailure failure;
    void *handle = rcw::os::load_library((full + "/" + file).c_str(), &failure);
    rcw::os::search_also(nullptr);
    *error = handle == nullptr ? failure.code : 0;
    return handle;
}

}  // namespace host
