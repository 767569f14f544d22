// What the fuzz targets share: the library loaded once beside the recording
// fakes (rig "ok", relative to the tests' build folder, loaded the way
// the test host loads it), the expected catalogue texts, and a check that
// stops the run on the first fault.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "../fakes/recorder.h"
#include "loader.h"
#include "platform/os.h"
#include "rcwclient.h"

namespace fuzz {

inline void *library() {
    static void *loaded = [] {
        unsigned long error = 0;
        return host::load_from_folder("rigs/ok", RCW_LIBRARY_FILE, &error);
    }();
    if (loaded == nullptr) {
        std::fprintf(stderr, "cannot load rigs/ok/%s\n", RCW_LIBRARY_FILE);
        std::abort();
    }
    return loaded;
}

#define RCW_EXPORT_OF(name) (reinterpret_cast<name##_fn>(rcw::os::find_symbol(fuzz::library(), #name)))

// The catalogue text with its terminator, from the tests' own copy.
inline std::string expected(const std::string &id) {
    static const std::map<std::string, std::string> table = {
#define EXPECTED_TEXT(id, bytes) {#id, std::string(bytes, sizeof bytes)},
#include "expected_cp936.inc"
#undef EXPECTED_TEXT
    };
    return table.at(id);
}

inline void check(bool ok, const char *what) {
    if (!ok) {
        std::fprintf(stderr, "fault: %s\n", what);
        std::abort();
    }
}

// Takes bytes off the front of the input.
class Input {
public:
    Input(const std::uint8_t *data, std::size_t size) : data_(data), left_(size) {}
    std::uint8_t byte() { return take(1).empty() ? 0 : static_cast<std::uint8_t>(last_[0]); }
    std::string take(std::size_t n) {
        n = n < left_ ? n : left_;
        last_.assign(reinterpret_cast<const char *>(data_), n);
        data_ += n;
        left_ -= n;
        return last_;
    }
    std::string rest(std::size_t most) { return take(most); }

private:
    const std::uint8_t *data_;
    std::size_t left_;
    std::string last_;
};

// A caller's buffer of exactly `size` bytes on the heap (so a sanitizer sees
// every byte written past it), filled with a marker.
class Buffer {
public:
    explicit Buffer(std::size_t size) : bytes_(size, '\x5a') {}
    char *data() { return bytes_.data(); }
    const std::vector<char> &bytes() const { return bytes_; }
    // Holds `text` from its start and the marker behind it.
    bool holds(const std::string &text) const {
        if (text.size() > bytes_.size() || !std::equal(text.begin(), text.end(), bytes_.begin())) return false;
        return std::all_of(bytes_.begin() + text.size(), bytes_.end(), [](char c) { return c == '\x5a'; });
    }

private:
    std::vector<char> bytes_;
};

}  // namespace fuzz
