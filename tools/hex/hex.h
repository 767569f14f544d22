// The project's one hex codec: bytes to upper-case hex digits, and hex digits
// of either case back to bytes. Header-only and free of exceptions of its own,
// so that what loads with the library may use it too.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rcwhex {

inline std::string encode(const void *data, std::size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    const unsigned char *bytes = static_cast<const unsigned char *>(data);
    std::string out(size * 2, '0');
    for (std::size_t i = 0; i < size; ++i) {
        out[2 * i] = digits[bytes[i] >> 4];
        out[2 * i + 1] = digits[bytes[i] & 15];
    }
    return out;
}

inline int digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends the bytes of `hex` to `out` (any container of char-sized values);
// false, with `out` unchanged, when `hex` is not an even number of hex digits.
template <class Bytes> bool decode(std::string_view hex, Bytes &out) {
    if (hex.size() % 2 != 0) return false;
    for (char c : hex)
        if (digit(c) < 0) return false;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        out.push_back(static_cast<typename Bytes::value_type>(digit(hex[i]) * 16 + digit(hex[i + 1])));
    return true;
}

}  // namespace rcwhex
