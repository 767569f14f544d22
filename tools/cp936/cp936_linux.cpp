// Code page 936 and GB18030 through the C library's iconv.
#include <iconv.h>

#include "cp936.h"

namespace {

bool convert(const char *to, const char *from, const std::string &in, std::string &out) {
    // ASCII reads the same in all three, and needs no converter.
    bool ascii = true;
    for (char c : in) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        out = in;
        return true;
    }
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.assign(in.size() * 2 + 4, '\0');
    char *src = const_cast<char *>(in.data());
    size_t src_left = in.size();
    char *dst = &out[0];
    size_t dst_left = out.size();
    bool ok = iconv(cd, &src, &src_left, &dst, &dst_left) != static_cast<size_t>(-1) &&
              iconv(cd, nullptr, nullptr, &dst, &dst_left) != static_cast<size_t>(-1);
    iconv_close(cd);
    out.resize(out.size() - dst_left);
    return ok;
}

}  // namespace

namespace cp936 {

bool from_utf8(const std::string &utf8, std::string &out) { return convert("CP936", "UTF-8", utf8, out); }

bool to_utf8(const std::string &text, std::string &out) { return convert("UTF-8", "CP936", text, out); }

}  // namespace cp936

namespace gb18030 {

bool from_utf8(const std::string &utf8, std::string &out) { return convert("GB18030", "UTF-8", utf8, out); }

bool to_utf8(const std::string &text, std::string &out) { return convert("UTF-8", "GB18030", text, out); }

}  // namespace gb18030
