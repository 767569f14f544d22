// Private files on Linux.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/os.h"
#include "platform/quiet_writes_linux.h"

namespace rcw::os {
namespace {

pthread_mutex_t writer = PTHREAD_MUTEX_INITIALIZER;

// The file behind fd may be written by this user only: a regular file, the
// user's own, without permissions for group or others.
bool acceptable(int fd, struct stat &st, std::string &why) {
    if (fstat(fd, &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = S_ISDIR(st.st_mode) ? "is a folder" : S_ISFIFO(st.st_mode) ? "is a pipe" : "is not a regular file";
        return false;
    }
    if (st.st_uid != geteuid()) {
        why = "belongs to another user";
        return false;
    }
    if (st.st_nlink > 1) {
        why = "has other names (hard links)";
        return false;
    }
    if ((st.st_mode & 077) != 0) {
        why = "may be read by others (use a file of mode 0600)";
        return false;
    }
    return true;
}

// As acceptable(), for a file about to be made private: its mode may be wider.
bool acceptable_owner(int fd, struct stat &st, std::string &why) {
    if (fstat(fd, &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) why = "is not a regular file";
    else if (st.st_uid != geteuid()) why = "belongs to another user";
    else if (st.st_nlink > 1) why = "has other names (hard links)";
    return why.empty();
}

// O_NOFOLLOW refuses a link in the last place; O_NONBLOCK keeps a FIFO from
// blocking the open, which fstat then refuses.
int open_own(const std::string &path, int flags, std::string &why) {
    int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0) {
        int error = errno;
        struct stat st {};
        // A FIFO without a reader answers ENXIO to a non-blocking open.
        if (error == ENXIO && lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) why = "is a pipe";
        else why = error == ELOOP ? "is a symbolic link" : std::strerror(error);
        errno = error;
        return -1;
    }
    return fd;
}

}  // namespace

bool open_private_log(const std::string &path, PrivateFile &file, std::string &why) {
    int fd = open_own(path, O_WRONLY | O_CREAT | O_APPEND, why);
    if (fd < 0) return false;
    struct stat st {};
    if (!acceptable(fd, st, why)) {
        ::close(fd);
        return false;
    }
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    file.handle = fd;
    file.size = st.st_size;
    file.first_line.clear();
    if (st.st_size > 0) {
        int reader = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (reader >= 0) {
            char head[4096];
            ssize_t n = pread(reader, head, sizeof head, 0);
            if (n > 0) file.first_line.assign(head, static_cast<std::size_t>(n));
            ::close(reader);
        }
        std::size_t end = file.first_line.find('\n');
        if (end != std::string::npos) file.first_line.resize(end);
    }
    return true;
}

bool append_whole(std::intptr_t handle, const std::string &line, std::string &why) {
    int fd = static_cast<int>(handle);
    QuietWrites quiet;
    std::size_t done = 0;
    bool ok = true;
    while (done < line.size()) {
        ssize_t n = ::write(fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why = n < 0 ? std::strerror(errno) : "nothing written";
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (!ok) {
        if (done > 0) {
            // No torn line: the appended part is taken back.
            off_t end = lseek(fd, 0, SEEK_END);
            if (end >= static_cast<off_t>(done)) {
                int ignored = ftruncate(fd, end - static_cast<off_t>(done));
                (void)ignored;
            }
        }
    }
    return ok;
}

void close_private(std::intptr_t handle) {
    if (handle >= 0) ::close(static_cast<int>(handle));
}

long long private_size(std::intptr_t handle) {
    struct stat st {};
    return fstat(static_cast<int>(handle), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

bool still_named(const std::string &path, std::intptr_t handle) {
    struct stat mine {}, named {};
    return fstat(static_cast<int>(handle), &mine) == 0 && lstat(path.c_str(), &named) == 0 &&
           mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

bool move_to_dot_one(const std::string &path, std::string &why) {
    if (::rename(path.c_str(), (path + ".1").c_str()) != 0) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

bool random_key(unsigned char key[16]) {
    std::size_t got = 0;
    while (got < 16) {
        ssize_t n = getrandom(key + got, 16 - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

bool private_key(const std::string &path, unsigned char key[16], std::string &why) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::string ignored;
        int fd = open_own(path, O_RDONLY, ignored);
        if (fd >= 0) {
            struct stat st {};
            bool ok = acceptable(fd, st, why) && st.st_size == 16 && pread(fd, key, 16, 0) == 16;
            if (why.empty() && !ok) why = "is not a key of 16 bytes";
            ::close(fd);
            return ok;
        }
        if (errno != ENOENT) {
            why = ignored;
            return false;
        }
        fd = open_own(path, O_WRONLY | O_CREAT | O_EXCL, why);
        if (fd < 0) {
            if (errno == EEXIST) continue;  // another process made it meanwhile
            return false;
        }
        bool ok = random_key(key) && ::write(fd, key, 16) == 16;
        ::close(fd);
        if (!ok) {
            ::unlink(path.c_str());
            why = "cannot be written";
        }
        return ok;
    }
    why = "cannot be read";
    return false;
}

void lock_appending() { pthread_mutex_lock(&writer); }
void unlock_appending() { pthread_mutex_unlock(&writer); }


bool make_private_output(const std::string &path, std::string &why) {
    int fd = open_own(path, O_WRONLY | O_CREAT, why);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = acceptable_owner(fd, st, why) && fchmod(fd, 0600) == 0 && ftruncate(fd, 0) == 0;
    if (!ok && why.empty()) why = std::strerror(errno);
    ::close(fd);
    return ok;
}

bool make_standard_output_private(std::string &why) {
    struct stat st {};
    if (fstat(1, &st) != 0 || !S_ISREG(st.st_mode)) return true;  // a terminal or a pipe
    if (!acceptable_owner(1, st, why)) return false;
    if (fchmod(1, 0600) != 0) {
        why = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace rcw::os
