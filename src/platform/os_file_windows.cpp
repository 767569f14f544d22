// Private files on Windows. Who may read them follows the folder's
// permissions (Windows has no mode bits); links are not followed, and
// anything but a plain file on a disk is refused.
#include <windows.h>

#include "platform/os.h"

extern "C" BOOLEAN NTAPI SystemFunction036(PVOID buffer, ULONG length);  // RtlGenRandom

namespace rcw::os {
namespace {

SRWLOCK writer = SRWLOCK_INIT;

std::string error_text(DWORD error) { return "cannot be opened (error " + std::to_string(error) + ")"; }

HANDLE open_own(const std::string &path, DWORD access, DWORD disposition, std::string &why) {
    HANDLE file = CreateFileA(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        why = error_text(GetLastError());
        return file;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0 ||
        info.nNumberOfLinks > 1) {
        why = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) ? "is a link"
              : info.nNumberOfLinks > 1                             ? "has other names (hard links)"
                                                                    : "is not a regular file";
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

}  // namespace

bool open_private_log(const std::string &path, PrivateFile &opened, std::string &why) {
    HANDLE file = open_own(path, GENERIC_WRITE | GENERIC_READ, OPEN_ALWAYS, why);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size{};
    GetFileSizeEx(file, &size);
    opened.handle = reinterpret_cast<std::intptr_t>(file);
    opened.size = size.QuadPart;
    opened.first_line.clear();
    if (size.QuadPart > 0) {
        char head[4096];
        DWORD n = 0;
        OVERLAPPED at{};
        if (ReadFile(file, head, sizeof head, &n, &at) && n > 0) opened.first_line.assign(head, n);
        std::size_t end = opened.first_line.find('\n');
        if (end != std::string::npos) opened.first_line.resize(end);
        if (!opened.first_line.empty() && opened.first_line.back() == '\r') opened.first_line.pop_back();
    }
    return true;
}

bool append_whole(std::intptr_t handle, const std::string &line, std::string &why) {
    HANDLE file = reinterpret_cast<HANDLE>(handle);
    LARGE_INTEGER start{};
    GetFileSizeEx(file, &start);
    OVERLAPPED at_end{};
    at_end.Offset = at_end.OffsetHigh = 0xffffffff;  // append, whatever the file's length now
    DWORD written = 0;
    if (WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, &at_end) && written == line.size())
        return true;
    why = "cannot be written (error " + std::to_string(GetLastError()) + ")";
    if (written > 0 && SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) SetEndOfFile(file);  // no torn line
    return false;
}

void close_private(std::intptr_t handle) {
    if (handle != -1) CloseHandle(reinterpret_cast<HANDLE>(handle));
}

long long private_size(std::intptr_t handle) {
    LARGE_INTEGER size{};
    return GetFileSizeEx(reinterpret_cast<HANDLE>(handle), &size) ? size.QuadPart : -1;
}

bool still_named(const std::string &path, std::intptr_t handle) {
    BY_HANDLE_FILE_INFORMATION mine{}, named{};
    HANDLE other = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (other == INVALID_HANDLE_VALUE) return false;
    bool same = GetFileInformationByHandle(reinterpret_cast<HANDLE>(handle), &mine) &&
                GetFileInformationByHandle(other, &named) &&
                mine.dwVolumeSerialNumber == named.dwVolumeSerialNumber &&
                mine.nFileIndexHigh == named.nFileIndexHigh && mine.nFileIndexLow == named.nFileIndexLow;
    CloseHandle(other);
    return same;
}

bool move_to_dot_one(const std::string &path, std::string &why) {
    if (MoveFileExA(path.c_str(), (path + ".1").c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    why = "cannot be renamed (error " + std::to_string(GetLastError()) + ")";
    return false;
}

bool random_key(unsigned char key[16]) { return SystemFunction036(key, 16) != FALSE; }

bool private_key(const std::string &path, unsigned char key[16], std::string &why) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        HANDLE file = open_own(path, GENERIC_READ, OPEN_EXISTING, why);
        if (file != INVALID_HANDLE_VALUE) {
            DWORD n = 0;
            bool ok = ReadFile(file, key, 16, &n, nullptr) && n == 16 && GetFileSize(file, nullptr) == 16;
            CloseHandle(file);
            if (!ok) why = "is not a key of 16 bytes";
            return ok;
        }
        if (GetLastError() != ERROR_FILE_NOT_FOUND) return false;
        file = open_own(path, GENERIC_WRITE, CREATE_NEW, why);
        if (file == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS) continue;
            return false;
        }
        DWORD n = 0;
        bool ok = random_key(key) && WriteFile(file, key, 16, &n, nullptr) && n == 16;
        CloseHandle(file);
        if (!ok) {
            DeleteFileA(path.c_str());
            why = "cannot be written";
        }
        return ok;
    }
    why = "cannot be read";
    return false;
}

void lock_appending() { AcquireSRWLockExclusive(&writer); }
void unlock_appending() { ReleaseSRWLockExclusive(&writer); }


bool make_private_output(const std::string &path, std::string &why) {
    HANDLE file = open_own(path, GENERIC_WRITE, OPEN_ALWAYS, why);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = SetEndOfFile(file) != FALSE;
    if (!ok) why = "cannot be emptied (error " + std::to_string(GetLastError()) + ")";
    CloseHandle(file);
    return ok;
}

bool make_standard_output_private(std::string &) { return true; }

}  // namespace rcw::os
