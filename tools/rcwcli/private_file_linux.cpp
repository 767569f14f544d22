#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>

#include "private_file.h"

namespace rcwcli {

std::unique_ptr<std::ostream> open_private(const std::string &path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && fchmod(fd, 0600) == 0 &&
              ftruncate(fd, 0) == 0;
    ::close(fd);
    if (!ok) return nullptr;
    auto out = std::make_unique<std::ofstream>(path, std::ios::binary | std::ios::app);
    if (!*out) return nullptr;
    return out;
}

void make_private_if_file(std::ostream &out) {
    if (&out != &std::cout) return;
    struct stat st {};
    if (fstat(1, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid()) fchmod(1, 0600);
}

}  // namespace rcwcli
