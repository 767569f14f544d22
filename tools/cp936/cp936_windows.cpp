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

// Where the system lacks code page 54936 (Wine): code page 936 for its
// characters, and the four-byte sequences of the planes beyond the BMP,
// which GB18030 counts linearly from 0x90308130. The other four-byte
// sequences (BMP characters beyond code page 936) are then refused.
bool narrow_gb18030_by_936(const std::wstring &wide, std::string &out) {
    out.clear();
    std::wstring run;
    auto flush = [&] {
        std::string part;
        if (!narrow(936, run, part)) return false;
        out += part;
        run.clear();
        return true;
    };
    for (std::size_t i = 0; i < wide.size(); ++i) {
        unsigned hi = wide[i];
        if (hi < 0xD800 || hi > 0xDFFF) {
            run += wide[i];
            continue;
        }
        if (hi > 0xDBFF || i + 1 >= wide.size() || wide[i + 1] < 0xDC00 || wide[i + 1] > 0xDFFF) return false;
        unsigned linear = ((hi - 0xD800) << 10 | (unsigned(wide[++i]) - 0xDC00));
        if (!flush()) return false;
        out += static_cast<char>(0x90 + linear / 12600);
        out += static_cast<char>(0x30 + linear / 1260 % 10);
        out += static_cast<char>(0x81 + linear / 10 % 126);
        out += static_cast<char>(0x30 + linear % 10);
    }
    return flush();
}

bool widen_gb18030_by_936(const std::string &text, std::wstring &wide) {
    wide.clear();
    std::string run;
    auto flush = [&] {
        std::wstring part;
        if (!widen(936, run, part)) return false;
        wide += part;
        run.clear();
        return true;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        bool four = b >= 0x81 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9';
        if (!four) {
            run += text[i];
            if (b >= 0x81 && i + 1 < text.size()) run += text[++i];
            continue;
        }
        if (i + 3 >= text.size() || b < 0x90 || b > 0xE3) return false;
        unsigned b2 = static_cast<unsigned char>(text[i + 1]), b3 = static_cast<unsigned char>(text[i + 2]),
                 b4 = static_cast<unsigned char>(text[i + 3]);
        if (b3 < 0x81 || b3 > 0xFE || b4 < 0x30 || b4 > 0x39) return false;
        unsigned linear = (b - 0x90) * 12600 + (b2 - 0x30) * 1260 + (b3 - 0x81) * 10 + (b4 - 0x30);
        if (linear > 0xFFFFF || !flush()) return false;
        wide += static_cast<wchar_t>(0xD800 + (linear >> 10));
        wide += static_cast<wchar_t>(0xDC00 + (linear & 0x3FF));
        i += 3;
    }
    return flush();
}

bool gb18030_from_utf8(const std::string &utf8, std::string &out) {
    std::wstring wide;
    if (!widen(CP_UTF8, utf8, wide)) return false;
    return IsValidCodePage(GB18030) ? narrow(GB18030, wide, out) : narrow_gb18030_by_936(wide, out);
}

bool gb18030_to_utf8(const std::string &text, std::string &out) {
    std::wstring wide;
    bool ok = IsValidCodePage(GB18030) ? widen(GB18030, text, wide) : widen_gb18030_by_936(text, wide);
    return ok && narrow(CP_UTF8, wide, out);
}

}  // namespace cp936

namespace gb18030 {

bool from_utf8(const std::string &utf8, std::string &out) { return cp936::gb18030_from_utf8(utf8, out); }

bool to_utf8(const std::string &text, std::string &out) { return cp936::gb18030_to_utf8(text, out); }

}  // namespace gb18030
