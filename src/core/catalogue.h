// The message catalogue: the library's fixed texts, in code page 936.
#pragma once

namespace rcw {

enum Message : int {
    NO_TEXT = -1,  // a code-table entry that writes nothing
#define RCW_MESSAGE(id, bytes) id,
#include "catalogue_cp936.inc"
#undef RCW_MESSAGE
};

struct Text {
    const char *bytes;
    unsigned size;  // bytes written when copied, terminator included
};

const Text &text(Message id);

}  // namespace rcw
