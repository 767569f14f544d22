// Drives the library as a host does: loads it from one of the scenario
// folders (the library beside the fake backends that the scenario names),
// finds exports by name and calls them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "rcwclient.h"

namespace host {

class Library {
public:
    // Loads scenarios/<scenario>/<library file>.
    explicit Library(const std::string &scenario);
    ~Library();
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // Unloads it now (the destructor then does nothing).
    void unload();
    void *find(const char *name) const;

private:
    void *handle_;
};

// The export of that name, with the type the header gives it.
#define RCW(library, name) (reinterpret_cast<name##_fn>((library).find(#name)))

// The catalogue text of that identifier with its terminator, converted from
// the tests' own UTF-8 copy of the texts at build time.
std::string expected(const std::string &id);

// The tests' own UTF-8 copy of a text (what the Linux error line shows).
std::string expected_utf8(const std::string &id);

// A message buffer filled with a marker, so that every byte written shows.
struct Buffer {
    char bytes[640];
    explicit Buffer(const std::string &start = "", char fill = '\x5a') {
        std::fill(std::begin(bytes), std::end(bytes), fill);
        std::copy(start.begin(), start.end(), bytes);
    }
    operator char *() { return bytes; }
    std::string text() const { return std::string(bytes); }
    std::string head(std::size_t n) const { return std::string(bytes, n); }
    // Each byte from n on still holds the fill.
    bool untouched_from(std::size_t n, char fill = '\x5a') const {
        for (std::size_t i = n; i < sizeof bytes; ++i)
            if (bytes[i] != fill) return false;
        return true;
    }
};

// A host with the library bound to the complete fakes; the recorder is reset
// first, so a test sees only what its own calls did.
class BoundTest : public ::testing::Test {
protected:
    BoundTest();
    Library lib;
};

}  // namespace host
