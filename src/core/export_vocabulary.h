// The export vocabulary: the small set of named steps every export is written in.
#pragma once

#include <cstddef>
#include <type_traits>

#include "core/library_instance.h"
#include "core/catalogue.h"

namespace rcw {

// --- catalogue texts --------------------------------------------------------

// Copies a catalogue text with its terminator over the start of buffer; the
// bytes behind the terminator keep their values. A null buffer gets nothing.
void copy_text(char *buffer, Message id);

// A failed test of the library's own: its text into msg, then -1.
int reject(char *msg, Message id);

// --- the bound state and the backend calls ---------------------------------

// Bound-state test: true when bound; otherwise MSG_NOT_LOADED goes into msg.
inline bool bound_or_report(char *msg) {
    if (library_instance().bound()) return true;
    copy_text(msg, MSG_NOT_LOADED);
    return false;
}

template <class Api> const Api &table() {
    if constexpr (std::is_same_v<Api, ReaderDriverApi>)
        return library_instance().reader();
    else
        return library_instance().service();
}

// Calls one backend entry point. An unbound library or an absent entry point
// answers `absent` instead, so nothing ever calls through a null field.
template <class Api, class Entry, class... Args>
int call_or(int absent, Entry Api::*entry, Args... args) {
    Entry fn = table<Api>().*entry;
    if (!library_instance().bound() || fn == nullptr) return absent;
    return fn(args...);
}

// The usual case: the entry point answers -1 when it cannot be reached.
template <class Api, class Entry, class... Args> int call(Entry Api::*entry, Args... args) {
    return call_or(-1, entry, args...);
}

// A pointer handed to a backend as one of its words.
inline rcw_word word(const void *p) { return reinterpret_cast<rcw_word>(p); }

// --- argument tests ---------------------------------------------------------

// Compares bytes up to the prefix's length, stopping at the text's NUL; a null
// text begins with nothing.
inline bool begins_with(const char *text, const char *prefix) {
    if (text == nullptr) return false;
    for (; *prefix != '\0'; ++prefix, ++text)
        if (*text != *prefix) return false;
    return true;
}

// A region code begins with "35".
inline bool region_code_ok(const char *region_code) { return begins_with(region_code, "35"); }

// Byte length of a caller text; a null text counts as empty.
std::size_t byte_length(const char *text);

// --- the reader driver's error text ----------------------------------------

// Direct form: the driver writes its text straight into buffer.
void driver_text_direct(char *buffer);

enum class Fallback { WhenEmpty, WhenEmptyOrBlankLed };

// Direct form with fallback: a text that is empty (or, if asked, begins with a
// blank) is replaced by the catalogue text.
void driver_text_or(char *buffer, Message fallback, Fallback when = Fallback::WhenEmpty);

// Appending form: a blank-led msg is replaced by the driver text, any other
// gets it appended at its first NUL.
void driver_text_appending(char *msg);

// Replacing form: a blank-led msg is replaced by the driver text, any other
// keeps what it holds.
void driver_text_replacing(char *msg);

// --- whole frames -----------------------------------------------------------

// A yes-or-no forwarder: the bound-state test, one call, any nonzero answer is
// success (0); a 0 answer leaves the driver's own text in msg and gives -1.
template <class Api, class Entry, class... Words>
int yes_or_no(char *msg, Entry Api::*entry, Words... words) {
    if (!bound_or_report(msg)) return -1;
    if (call(entry, words...) != 0) return 0;
    driver_text_direct(msg);
    return -1;
}

// --- code tables of the peripheral family ----------------------------------

struct CodeText {
    int code;
    Message text;  // NO_TEXT: the code writes nothing
};

template <std::size_t N> struct CodeTable {
    CodeText listed[N];
    Message unlisted;  // what every code not listed writes, or NO_TEXT
};

// Writes the text the table gives the driver code (if any) and returns the
// code unchanged.
template <std::size_t N> int report_code(char *msg, const CodeTable<N> &table, int code) {
    Message chosen = table.unlisted;
    for (const CodeText &entry : table.listed)
        if (entry.code == code) chosen = entry.text;
    copy_text(msg, chosen);
    return code;
}

}  // namespace rcw
