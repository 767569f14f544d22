// The desk recorder: the settings, the contract's description of every word
// and the JSON Lines log that both spy backends share (librcwspy).
#pragma once

#include <string>
#include <vector>

#include "rcwclient.h"

#if defined(_WIN32)
#ifdef SPY_RECORDER_BUILDING
#define SPY_API __declspec(dllexport)
#else
#define SPY_API __declspec(dllimport)
#endif
#else
#define SPY_API __attribute__((visibility("default")))
#endif

namespace spy {

// One entry point of a spied backend, as its spy exports it.
struct EntryPoint {
    const char *name;
    bool required;
    unsigned words;
};

// A spied backend: its name, its entry points and, once opened, the real
// library and the real entry points (null where the real one lacks it).
// Plain data: nothing here has a destructor that a late call could meet.
struct Backend {
    const char *name;         // "hnqiccard", "kvinterface"
    const char *path_variable;  // "RCW_SPY_READER"
    const char *config_key;   // "reader"
    const EntryPoint *entries;
    unsigned count;
    void **real;              // count pointers
    void *library = nullptr;
    bool usable = false;      // loaded, with every required entry point
};

// Loads the real backend named by the environment or the configuration file
// beside the spy; one line on standard error for each problem. False when it
// cannot be loaded or lacks a required entry point.
SPY_API bool open_backend(Backend &backend);
// Releases the real backend when the spy is unloaded; at process exit it
// stays, since a library being torn down may still call through the spy.
SPY_API void close_backend(Backend &backend);
// A spy that exports an optional entry point the real backend lacks says so.
SPY_API void say_lacking_optional(const Backend &backend, const char *entry);

// What one word pointed at: the bytes read before the call (for the log
// where the word goes in, and to tell afterwards whether the backend
// changed them).
struct Snapshot {
    bool read = false;
    std::string bytes;
};

// One call through a spy: the words and what they point at before the call
// (taken on construction), then the result and what changed (finish).
class SPY_API Call {
public:
    Call(const Backend &backend, unsigned entry, const rcw_word *words);
    void finish(int result);

private:
    const Backend &backend_;
    unsigned entry_;
    const rcw_word *words_;
    const void *rules_ = nullptr;  // the entry point's row of the table, null: not logged
    long long start_us_ = 0, time_us_ = 0;
    std::vector<Snapshot> before_;
};

}  // namespace spy
