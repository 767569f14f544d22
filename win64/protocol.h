// What travels between the 64-bit rcwclient.dll and its 32-bit worker, and
// the marshalling table both read (generated from the desk contract).
//
// Frames are a 32-bit little-endian length, then that many bytes. The worker
// starts with a hello frame (its binding state); each request names an export
// and carries its parameters in the export's order; each reply carries the
// return code and what the worker copies back. Pointers never travel: a
// buffer travels as its bytes, an integer as 32 bits.
//
//   request: u32 export index, then per parameter by its rule
//            Word:     i32
//            Buffer:   u8 present; if present: u32 capacity, u32 n, n bytes
//            IntPtr:   u8 present; if present: i32
//            Ignored:  nothing (the worker hands on 0)
//   reply:   i32 return code, then per Buffer or IntPtr parameter that
//            copies back and was present: u32 n, n bytes / i32
//   hello:   u32 state (Hello)
//
// Kept free of the C++ runtime's thread and exception support: the 64-bit
// DLL is loaded and unloaded by hosts like the 32-bit one.
#pragma once

#include <stdint.h>

namespace rcw64 {

// How a parameter travels.
enum Carry : uint8_t {
    Word,     // an integer (or a size): checked to fit 32 bits
    Buffer,   // a text, bytes or message buffer: its bytes, by the size rule
    IntPtr,   // a pointer to a 32-bit integer
    Ignored,  // read by nobody: 0 is handed on
};

// How much of a buffer travels.
enum Rule : uint8_t {
    Terminated,  // an input text: up to and with its terminator
    Fixed,       // exactly `bytes`
    AtLeast,     // at least `bytes` is there; the text up to its terminator travels
    SizedBy,     // the value of parameter `size_param` (a negative size: none)
};

struct Param {
    Carry carry;
    Rule rule;
    bool copy_in;    // the worker sees what the host's buffer holds
    bool copy_back;  // the host sees what the worker's buffer holds afterwards
    bool message;    // the export's message buffer: where this DLL's own texts go
    int8_t size_param;
    uint32_t bytes;
};

struct Function {
    const char *name;
    uint16_t first;  // index into the parameter table
    uint8_t count;
};

// The worker's state, sent once after it started.
enum Hello : uint32_t {
    Bound = 0,    // the 32-bit library is loaded and bound its backends
    Unbound = 1,  // the library could not be loaded (binding failed, or a file is missing)
};

// An export index that is no export: the worker answers an empty reply
// (return code 0) at once. The benchmark's bare round trip.
constexpr uint32_t kPing = 0xFFFFFFFFu;

// Bounds on what the worker accepts: a buffer's capacity and a frame.
constexpr uint32_t kMaxBuffer = 16u << 20;
constexpr uint32_t kMaxFrame = 64u << 20;
// What the worker gives a message buffer at least (a reader-driver text is up
// to 500 bytes, appended texts go behind it).
constexpr uint32_t kMessageRoom = 1024;

// The generated tables (win64_table.inc, one copy in each side's program).
extern const Param params[];
extern const Function functions[];
extern const unsigned function_count;

}  // namespace rcw64
