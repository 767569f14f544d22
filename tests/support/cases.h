// Helpers for tables of cases: argument words that show any change on the
// way to a backend, whole message buffers compared byte for byte, driver
// code tables, and a host whose library is loaded but unbound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "../fakes/recorder.h"
#include "host.h"

namespace host {

// The n-th argument word: distinct in every byte pattern, with the top bit
// set and, on 64-bit hosts, bits above 2^32, so a word that is cut, widened
// or swapped on its way shows.
inline rcw_word arg(unsigned n) {
    return static_cast<rcw_word>(0xF0E1D2C3B4A59687ULL + n * 0x0001000100010001ULL);
}

// args(4) = {arg(1), ..., arg(4)}.
inline std::vector<rcw_word> args(unsigned count) {
    std::vector<rcw_word> words;
    for (unsigned n = 1; n <= count; ++n) words.push_back(arg(n));
    return words;
}

inline rcw_word word(const void *p) { return reinterpret_cast<rcw_word>(p); }

// All 640 bytes of a buffer.
inline std::string contents(const Buffer &b) { return std::string(b.bytes, sizeof b.bytes); }

// The buffer as it is after `text` (terminator included) was copied over its
// start.
inline std::string overlaid(const Buffer &before, const std::string &text) {
    std::string all = contents(before);
    all.replace(0, text.size(), text);
    return all;
}

// One row of a driver code table: the code the driver answers and the text
// the export then writes (nullptr: the buffer stays as it was).
struct CodeRow {
    int code;
    const char *text;
};

// Scripts `entry` to answer each row's code, runs the export on a message
// buffer that already holds a blank-led text, and checks that the code comes
// back unchanged, the buffer byte for byte, and that the entry point was the
// only thing called (the driver's own error text is never asked for).
template <class Run>
void expect_code_table(const std::string &entry, const std::vector<CodeRow> &rows, Run run) {
    for (const CodeRow &row : rows) {
        SCOPED_TRACE(entry + " answering " + std::to_string(row.code));
        fake::reset();
        fake::script(entry, {row.code, {}, {}});
        Buffer msg(" held by the host");
        const Buffer before = msg;
        EXPECT_EQ(run(static_cast<char *>(msg)), row.code);
        EXPECT_EQ(contents(msg), row.text ? overlaid(before, expected(row.text)) : contents(before));
        auto all = fake::calls();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].entry, entry);
    }
}

// A host whose library is loaded without its card service: it stays
// unbound. Where the platform refuses such a load, there is nothing to call.
class UnboundTest : public ::testing::Test {
protected:
    UnboundTest() : lib((fake::reset(), "no_service")) {}
    void SetUp() override {
#if defined(_WIN32)
        if (!lib.loaded()) GTEST_SKIP() << "an unbound library does not load on this platform";
#endif
        ASSERT_TRUE(lib.loaded());
    }
    Library lib;
};

}  // namespace host
