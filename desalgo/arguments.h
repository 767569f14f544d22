// The argument test both TrippleDES builds share.
#pragma once

#include "DesAlgo.h"

namespace desalgo {

// Everything TrippleDES needs before it may read or write a byte. The key
// text is read only up to its terminator, so a short one is never overrun.
inline bool arguments_ok(const unsigned char *in, const char *key, const unsigned char *out, int mode) {
    if (in == nullptr || key == nullptr || out == nullptr) return false;
    if (mode != DESALGO_ENCRYPT && mode != DESALGO_DECRYPT) return false;
    for (int i = 0; i < DESALGO_KEY_LENGTH; ++i)
        if (key[i] == '\0') return false;
    return true;
}

}  // namespace desalgo
