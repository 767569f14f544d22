// Drives the library as a host does: loads it from one of the rig
// folders (the library beside the fake backends that the rig names),
// finds exports by name and calls them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "loader.h"
#include "platform/os.h"
#include "rcwclient.h"

namespace host {

class Library {
public:
    // Loads rigs/<rig>/<library file>.
    explicit Library(const std::string &rig);
    ~Library();
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    bool loaded() const { return handle_ != nullptr; }
    // The platform's error code when the load failed (GetLastError on
    // Windows), 0 when it succeeded.
    unsigned long load_error() const { return load_error_; }
    // Unloads it now (the destructor then does nothing).
    void unload();
    void *find(const char *name) const;

private:
    unsigned long load_error_ = 0;  // set while handle_ is initialised
    void *handle_;
};

#if defined(_WIN32)
constexpr bool windows = true;
#else
constexpr bool windows = false;
#endif

// A library whose binding fails stays loaded and unbound on Linux; on Windows
// its DllMain refuses the load and LoadLibraryA fails with this code
// (ERROR_DLL_INIT_FAILED).
constexpr bool failed_binding_fails_load = windows;
constexpr unsigned long dll_init_failed = 1114;

// How many more thread-local storage slots the process could take now
// (TlsAlloc indexes on Windows, pthread keys on Linux), found by taking them
// all and giving them back.
inline int free_thread_slots() { return rcw::os::free_thread_slots(); }

// The export of that name, with the type the header gives it.
#define RCW(library, name) (reinterpret_cast<name##_fn>((library).find(#name)))

// The catalogue text of that identifier with its terminator, converted from
// the tests' own UTF-8 copy of the texts at build time.
std::string expected(const std::string &id);

// The tests' own UTF-8 copy of a text (what the Linux error line shows).
std::string expected_utf8(const std::string &id);

// A message buffer filled with a marker, so that every byte written shows;
// given a text, it holds that text and its terminator first.
struct Buffer {
    char bytes[640];
    Buffer() { std::fill(std::begin(bytes), std::end(bytes), '\x5a'); }
    explicit Buffer(const std::string &text) : Buffer() {
        std::copy(text.begin(), text.end(), bytes);
        bytes[text.size()] = '\0';
    }
    operator char *() { return bytes; }
    // The text up to its terminator (or the whole buffer, if it has none).
    std::string text() const { return std::string(bytes, strnlen(bytes, sizeof bytes)); }
    std::string head(std::size_t n) const { return std::string(bytes, n); }
    // Each byte from n on still holds the fill.
    bool untouched_from(std::size_t n) const {
        for (std::size_t i = n; i < sizeof bytes; ++i)
            if (bytes[i] != '\x5a') return false;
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
