// Code page 936 and GB18030 through the Windows code-page functions.
#include <windows.h>

#include "cp936.h"

namespace cp936 {
namespace {

constexpr UINT GB18030 = 54936;

bool widen(UINT page, const std::string &in, std::wstring &wide) {
    if (in.empty()) {
        wide.clear();
        return true;
    }
    int n = MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()), nullptr, 0);
    if (n <= 0) return false;
    wide.assign(static_cast<size_t>(n), L'\0');
    return MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, in.data(), static_cast<int>(in.size()), &wide[0], n) == n;
}

bool narrow(UINT page, const std::wstring &wide, std::string &out) {
    if (wide.empty()) {
        out.clear();
        return true;
    }
    // UTF-8 and GB18030 (54936) hold every character, and take neither flags
    // nor a default character.
    bool whole = page == CP_UTF8 || page == GB18030;
    BOOL lossy = FALSE;
    BOOL *lossy_flag = whole ? nullptr : &lossy;
    DWORD flags = whole ? 0 : WC_NO_BEST_FIT_CHARS;
    int n = WideCharToMultiByte(page, flags, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, lossy_flag);
    if (n <= 0 || lossy) return false;
    out.assign(static_cast<size_t>(n), '\0');
    return WideCharToMultiByte(page, flags, wide.data(), static_cast<int>(wide.size()), &out[0], n, nullptr,
                               lossy_flag) == n &&
           !lossy;
}

}  // namespace

bool from_utf8(const std::string &utf8, std::string &out) {
    std::wstring wide;
    return widen(CP_UTF8, utf8, wide) && narrow(936, wide, out);
}

bool to_utf8(const std::string &text, std::string &out) {
    std::wstring wide;
    return widen(936, text, wide) && narrow(CP_UTF8, wide, out);
}

bool gb18030_from_utf8(const std::string &utf8, std::string &out) {
    std::wstring wide;
    return widen(CP_UTF8, utf8, wide) && narrow(GB18030, wide, out);
}

bool gb18030_to_utf8(const std::string &text, std::string &out) {
    std::wstring wide;
    return widen(GB18030, text, wide) && narrow(CP_UTF8, wide, out);
}

}  // namespace cp936

namespace gb18030 {

bool from_utf8(const std::string &utf8, std::string &out) { return cp936::gb18030_from_utf8(utf8, out); }

bool to_utf8(const std::string &text, std::string &out) { return cp936::gb18030_to_utf8(text, out); }

}  // namespace gb18030
