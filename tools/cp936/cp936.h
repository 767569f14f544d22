// Conversions between UTF-8 and code page 936, the desk's text encoding.
#pragma once

#include <string>

namespace cp936 {

// UTF-8 to code page 936. False when the input is not UTF-8 or holds a
// character that code page 936 has no place for; out is then undefined.
bool from_utf8(const std::string &utf8, std::string &out);

// Code page 936 to UTF-8. False when the bytes are not code page 936 text.
bool to_utf8(const std::string &text, std::string &out);

}  // namespace cp936
