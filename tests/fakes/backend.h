// Defines one exported fake entry point of n words that reports to the
// recorder. A variant that lacks an entry point is built with that name
// defined to another (-DIC_Open=IC_Open_absent), so it exports it under a
// name nobody looks up.
#pragma once

#include "recorder.h"

#if defined(_WIN32)
#define FAKE_EXPORT __declspec(dllexport)
#else
#define FAKE_EXPORT __attribute__((visibility("default")))
#endif

#define FAKE_W rcw_word
#define FAKE_PARAMS_0 void
#define FAKE_PARAMS_1 FAKE_W a1
#define FAKE_PARAMS_2 FAKE_PARAMS_1, FAKE_W a2
#define FAKE_PARAMS_3 FAKE_PARAMS_2, FAKE_W a3
#define FAKE_PARAMS_4 FAKE_PARAMS_3, FAKE_W a4
#define FAKE_PARAMS_5 FAKE_PARAMS_4, FAKE_W a5
#define FAKE_PARAMS_6 FAKE_PARAMS_5, FAKE_W a6
#define FAKE_PARAMS_7 FAKE_PARAMS_6, FAKE_W a7
#define FAKE_PARAMS_8 FAKE_PARAMS_7, FAKE_W a8
#define FAKE_PARAMS_9 FAKE_PARAMS_8, FAKE_W a9
#define FAKE_PARAMS_10 FAKE_PARAMS_9, FAKE_W a10
#define FAKE_PARAMS_11 FAKE_PARAMS_10, FAKE_W a11
#define FAKE_PARAMS_12 FAKE_PARAMS_11, FAKE_W a12
#define FAKE_PARAMS_13 FAKE_PARAMS_12, FAKE_W a13
#define FAKE_PARAMS_14 FAKE_PARAMS_13, FAKE_W a14
#define FAKE_PARAMS_15 FAKE_PARAMS_14, FAKE_W a15
#define FAKE_PARAMS_16 FAKE_PARAMS_15, FAKE_W a16
#define FAKE_PARAMS_17 FAKE_PARAMS_16, FAKE_W a17
#define FAKE_PARAMS_18 FAKE_PARAMS_17, FAKE_W a18

#define FAKE_ARGS_0
#define FAKE_ARGS_1 a1
#define FAKE_ARGS_2 FAKE_ARGS_1, a2
#define FAKE_ARGS_3 FAKE_ARGS_2, a3
#define FAKE_ARGS_4 FAKE_ARGS_3, a4
#define FAKE_ARGS_5 FAKE_ARGS_4, a5
#define FAKE_ARGS_6 FAKE_ARGS_5, a6
#define FAKE_ARGS_7 FAKE_ARGS_6, a7
#define FAKE_ARGS_8 FAKE_ARGS_7, a8
#define FAKE_ARGS_9 FAKE_ARGS_8, a9
#define FAKE_ARGS_10 FAKE_ARGS_9, a10
#define FAKE_ARGS_11 FAKE_ARGS_10, a11
#define FAKE_ARGS_12 FAKE_ARGS_11, a12
#define FAKE_ARGS_13 FAKE_ARGS_12, a13
#define FAKE_ARGS_14 FAKE_ARGS_13, a14
#define FAKE_ARGS_15 FAKE_ARGS_14, a15
#define FAKE_ARGS_16 FAKE_ARGS_15, a16
#define FAKE_ARGS_17 FAKE_ARGS_16, a17
#define FAKE_ARGS_18 FAKE_ARGS_17, a18

#define FAKE_ENTRY(name, n)                                                           \
    extern "C" FAKE_EXPORT int RCW_STDCALL name(FAKE_PARAMS_##n) {                    \
        return fake::dispatch(#name, {FAKE_ARGS_##n});                                \
    }

// Reports the library's load and unload as events.
#define FAKE_LIBRARY_EVENTS(library)                                                  \
    namespace {                                                                       \
    struct LibraryEvents {                                                            \
        LibraryEvents() { fake::event("load " library); }                             \
        ~LibraryEvents() { fake::event("unload " library); }                          \
    } library_events;                                                                 \
    }
