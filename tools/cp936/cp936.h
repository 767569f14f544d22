// Conversions between UTF-8 and the desk's text encodings: code page 936 and
// GB18030.
#pragma once

#include <string>

namespace cp936 {

// UTF-8 to code page 936. False when the input is not UTF-8 or holds a
// character that code page 936 has no place for; out is then undefined.
bool from_utf8(const std::string &utf8, std::string &out);

// Code page 936 to UTF-8. False when the bytes are not code page 936 text.
bool to_utf8(const std::string &text, std::string &out);

}  // namespace cp936

// GB18030, which holds every Unicode character (code page 936 is its one- and
// two-byte part): the encoding of the desk contract's texts.
namespace gb18030 {

// UTF-8 to GB18030. False when the input is not UTF-8.
bool from_utf8(const std::string &utf8, std::string &out);

// GB18030 to UTF-8. False when the bytes are not GB18030 text.
bool to_utf8(const std::string &text, std::string &out);

}  // namespace gb18030
