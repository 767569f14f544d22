// The pipe between the front and the worker: one JSON text per frame, led by
// its length as four bytes, least significant first.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace rcwd {

// A frame the front will not take from a worker (nor a worker from the front).
constexpr std::uint32_t FRAME_MAX = 16u << 20;

inline std::string frame_header(std::size_t size) {
    std::string header(4, '\0');
    for (int i = 0; i < 4; ++i) header[i] = static_cast<char>((size >> (8 * i)) & 0xff);
    return header;
}

inline std::uint32_t frame_size(const unsigned char *header) {
    return std::uint32_t(header[0]) | std::uint32_t(header[1]) << 8 | std::uint32_t(header[2]) << 16 |
           std::uint32_t(header[3]) << 24;
}

// Blocking frame I/O over standard streams, for the worker's side.
inline bool read_frame(std::FILE *in, std::string &text) {
    unsigned char header[4];
    if (std::fread(header, 1, 4, in) != 4) return false;
    std::uint32_t size = frame_size(header);
    if (size > FRAME_MAX) return false;
    text.assign(size, '\0');
    return size == 0 || std::fread(&text[0], 1, size, in) == size;
}

inline bool write_frame(std::FILE *out, const std::string &text) {
    std::string header = frame_header(text.size());
    return std::fwrite(header.data(), 1, 4, out) == 4 && std::fwrite(text.data(), 1, text.size(), out) == text.size() &&
           std::fflush(out) == 0;
}

}  // namespace rcwd
