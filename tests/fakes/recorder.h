// The recording fake backends: every entry point of both fake libraries
// reports here what it received and answers as the running test scripted.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "rcwclient.h"

#if defined(_WIN32)
#ifdef FAKE_RECORDER_BUILDING
#define FAKE_API __declspec(dllexport)
#else
#define FAKE_API __declspec(dllimport)
#endif
#else
#define FAKE_API __attribute__((visibility("default")))
#endif

namespace fake {

struct Call {
    std::string entry;
    std::vector<rcw_word> args;
    std::map<int, std::string> seen;  // captured bytes, by argument number (from 1)
};

struct Script {
    int result = 0;
    // Bytes written through argument n (from 1) before the entry point returns.
    std::map<int, std::string> writes;
    // Argument n read at call time: that many bytes, or up to its NUL when 0.
    std::map<int, std::size_t> captures;
};

// Forgets every call, script and event.
FAKE_API void reset();
// Every later call of the entry point answers by this script.
FAKE_API void script(const std::string &entry, const Script &script);
FAKE_API std::vector<Call> calls();
FAKE_API std::vector<Call> calls_to(const std::string &entry);
// "load hnqiccard", "unload kvinterface", ... in the order they happened.
FAKE_API std::vector<std::string> events();
FAKE_API void event(const char *what);

// Called by every fake entry point.
FAKE_API int dispatch(const char *entry, std::initializer_list<rcw_word> args);

// A text with its terminator, as a write.
inline std::string terminated(const std::string &text) { return text + '\0'; }

// The reader driver's error text, as IC_GetErrorMessage will write it.
inline void driver_text(const std::string &text) {
    script("IC_GetErrorMessage", {0, {{1, terminated(text)}}, {}});
}

}  // namespace fake
