// The recorder's files: the log, and the key of its hashes. What the
// operating system must do so that a recording harms neither the host nor
// the patients: no symbolic link followed, nothing but a regular file of the
// user's own that only the user reads, lines whole or not at all, and no
// signal to the host when a write fails.
#pragma once

#include <cstdint>
#include <string>

namespace spy::files {

struct Opened {
    std::intptr_t handle = -1;
    long long size = 0;      // bytes already in the file
    std::string first_line;  // its first line (at most 4 KiB), to tell what it holds
};

// Opens the log for appending, creating it readable by its owner only.
// False with one line's reason when it is a link, not a regular file, not
// the user's own, or readable by others.
bool open_log(const std::string &path, Opened &file, std::string &why);
// Appends the line whole: a write that fails part way is taken back. False
// with the reason; no signal (file-size limit, broken pipe) reaches the host.
bool append(std::intptr_t handle, const std::string &line, std::string &why);
void close(std::intptr_t handle);
// The file's size now (other processes append too), -1 when unknown; and
// whether PATH still names it (another process may have rotated it away).
long long size_now(std::intptr_t handle);
bool still_at(const std::string &path, std::intptr_t handle);
// Keeps the full log as PATH.1 (replacing an older one).
bool rotate(const std::string &path, std::string &why);

// The key of the recorder's hashes: read from PATH, or made there (16
// random bytes, readable by the owner only) when it does not exist. The
// same checks as the log's.
bool desk_key(const std::string &path, unsigned char key[16], std::string &why);
bool random_key(unsigned char key[16]);

// One writer at a time for the size cap's rotation (no destructor to meet).
void lock();
void unlock();

}  // namespace spy::files
