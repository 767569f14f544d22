// Defines one exported fake entry point of n words that reports to the
// recorder. A variant that lacks an entry point is built with that name
// defined to another (-DIC_Open=IC_Open_absent), so it exports it under a
// name nobody looks up. Each fake ends with the check of its backend's list
// (backends/entry_points.h).
#pragma once

#include "backends/entry_points.h"
#include "recorder.h"

#if defined(_WIN32)
#define FAKE_EXPORT __declspec(dllexport)
#else
#define FAKE_EXPORT __attribute__((visibility("default")))
#endif

#define FAKE_PARAM_(i) rcw_word a##i
#define FAKE_ARG_(i) a##i

#define FAKE_ENTRY(name, n)                                                           \
    extern "C" FAKE_EXPORT int RCW_STDCALL name(RCW_WORDS_##n(FAKE_PARAM_)) {         \
        return fake::dispatch(#name, {RCW_WORDS_##n(FAKE_ARG_)});                     \
    }

// Reports the library's load and unload as events.
#define FAKE_LIBRARY_EVENTS(library)                                                  \
    namespace {                                                                       \
    struct LibraryEvents {                                                            \
        LibraryEvents() { fake::event("load " library); }                             \
        ~LibraryEvents() { fake::event("unload " library); }                          \
    } library_events;                                                                 \
    }
