// The simulated desk: one reader with its PSAM, peripherals and the card in
// it, and the card service behind it. Both simulated backends share this one
// model, so the reader driver's last error text describes the most recent
// failure on either side.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "rcwclient.h"

#if defined(_WIN32)
#ifdef SIM_DESK_BUILDING
#define SIM_DESK_API __declspec(dllexport)
#else
#define SIM_DESK_API __declspec(dllimport)
#endif
#else
#define SIM_DESK_API __attribute__((visibility("default")))
#endif

namespace sim {

// Every text of the model is held in code page 936, as the backends hand it out.
using Text = std::string;

struct MemoryCard {
    std::string chip;                // "SLE4442" or "SLE4428"
    std::vector<std::uint8_t> memory;  // 256 or 1024 bytes
    std::vector<std::uint8_t> password;  // 3 or 2 bytes
    int counter = 0;                 // attempts left; locked at 0
    int counter_start = 0;           // 3 or 8: what a correct password restores
    bool verified = false;           // a correct password since the reader opened
};

struct Holder {
    Text name, sex, nation, birth_date, id_number, address, phone;
};

struct RegionalCard {
    Text number, identifier, region, issue_date, valid_until, version;
    int status = 0;
    Holder holder;
};

struct Stripe {
    Text track1, track2, track3;
};

struct KeyEntry {
    std::optional<Text> keys;  // none: the user lets the keyboard time out
    int clears = 0;            // presses of the clear key during the entry
};

struct IdCard {
    Text name, sex, nation, birth_date, address, number, issuer, valid_from, valid_to;
};

struct LogEntry {
    int serial = 0;
    Text time, type, terminal;
    int amount = 0, balance = 0;
};

struct Finance {
    Text account, pin;
    int balance = 0;
    std::vector<LogEntry> log;
};

struct Authorisation {
    Text code;
    int expires = 0;
};

struct Binding {
    int status = 0;
    Text time, bank_card_no, bank, phone;
};

// An entry point told by the scenario to answer this way instead of working.
struct Injection {
    int result = 0;
    Text text;                   // the reader driver's error text afterwards
    std::optional<Text> message;  // written into the entry point's message buffer
    int times = -1;              // calls it still applies to; -1: every call
    bool answers = true;         // false: only delays, then the entry point works
    bool crash = false;          // ends the process abnormally instead of answering
    int delay_ms = 0;            // waits this long before answering
};

// A recorded answer of an entry point, replayed in its order: the result,
// the reader driver's error text afterwards, the message buffer and what the
// recorded backend wrote through its output words.
struct ReplayOutput {
    int word = 0;               // 1-based
    std::string bytes;          // what is written there (a text with its terminator)
    long long size = 0;         // the buffer's fixed size, 0: none
    int size_word = 0;          // 1-based word holding its size, 0: none
    long long size_extra = 0;   // added to that word's value
};

struct ReplayAnswer {
    int result = 0;
    std::optional<Text> text, message;
    std::vector<ReplayOutput> outputs;
};

// What the scenario file describes.
struct Scenario {
    bool connected = true, keyboard_present = true, scanner_present = true, id_reader_present = true;
    Text psam_id, psam_version;
    std::vector<Text> branches;  // 4-byte branch codes the service knows
    Text city;
    std::optional<MemoryCard> memory_card;
    std::optional<RegionalCard> card;
    Text bank_card_no;
    std::optional<Stripe> stripe;
    std::optional<Text> pinpad_pin;
    std::deque<KeyEntry> key_entries;
    std::optional<Text> scanned_code;
    std::optional<IdCard> id_card;
    std::optional<Finance> finance;
    std::map<Text, Authorisation> authorisations;  // by the 8-byte packed branch code
    std::optional<Binding> binding;
    std::map<std::string, Injection> injections;  // by entry-point name
    std::map<std::string, std::deque<ReplayAnswer>> replay;  // by entry-point name, in order
};

// The whole desk: the scenario and the reader's state as the calls change it.
struct Desk {
    Scenario scenario;
    std::string broken;  // the scenario's problem (code page 936); empty when it loaded
    Text last_error;     // what IC_GetErrorMessage hands out
    Text region;         // the region the reader was initialised for
    bool initialised = false, open = false;
    int auto_read = 0, auto_read_interval = 0;
};

// A text the simulated backends write, as code page 936 bytes, from a UTF-8
// literal in the source.
SIM_DESK_API Text cp936(const std::string &utf8);

// The longest error text the reader driver hands out, without its terminator.
constexpr std::size_t ERROR_TEXT_MAX = 499;

// Cuts a code page 936 text to at most max bytes without splitting a character.
SIM_DESK_API Text clip(const Text &text, std::size_t max);

// What an entry point's body works on, and how it reports a failure.
class SIM_DESK_API Call {
public:
    Call(Desk &desk, char *msg, bool msg_tells_failures) : desk_(desk), msg_(msg), tells_(msg_tells_failures) {}
    Desk &desk() { return desk_; }
    Scenario &scenario() { return desk_.scenario; }
    // Sets the reader driver's error text (and, for an entry point that tells
    // its failures in its message buffer, that buffer too); answers result.
    int fail(int result, const std::string &utf8);
    int fail_text(int result, const Text &text);

private:
    Desk &desk_;
    char *msg_;
    bool tells_;
};

// How an entry point answers when it cannot work: its failure result, its
// message buffer (null when it has none) and whether it writes its failure
// texts there itself.
struct Answer {
    int failure;
    char *msg = nullptr;
    bool msg_tells_failures = false;
};

// The words of the entry point running on this thread, for a replayed
// answer that writes through them (SIM_WORDS at the start of each entry point).
class SIM_DESK_API CallWords {
public:
    CallWords(std::initializer_list<rcw_word> words);
    ~CallWords();
    CallWords(const CallWords &) = delete;
    CallWords &operator=(const CallWords &) = delete;

private:
    std::vector<rcw_word> words_;
    const std::vector<rcw_word> *outer_;
};

// Runs one entry point on the desk, under the desk's lock. A broken scenario
// answers the failure result with the scenario's problem as the error text;
// a recorded answer of the scenario's replay comes next; an injection answers
// its result, text and message; otherwise the error text is cleared and the
// body decides.
SIM_DESK_API int serve(const char *entry, const Answer &answer, const std::function<int(Call &)> &body);

// The scenario's problem as one UTF-8 line ("scenario FILE: /card: unknown
// key"), "" when it loaded; reading it loads the desk.
SIM_DESK_API const std::string &scenario_problem();

// The reader driver's error text now (an injected one for IC_GetErrorMessage
// wins), at most ERROR_TEXT_MAX bytes.
SIM_DESK_API Text error_text();

// Reads a scenario: "" when it is sound, otherwise one line (UTF-8) naming the
// place and the problem.
SIM_DESK_API std::string read_scenario_file(const std::string &path, Scenario &out);
SIM_DESK_API std::string read_scenario_text(const std::string &json, Scenario &out);

// The entry points of both simulated backends, by name.
SIM_DESK_API bool is_entry_point(const std::string &name);
SIM_DESK_API bool has_message_buffer(const std::string &name);

// --- bounded writes through a caller's words --------------------------------

inline int integer(rcw_word w) { return static_cast<int>(w); }
template <class T> T *pointer(rcw_word w) { return reinterpret_cast<T *>(w); }

// Writes the text and its terminator into a buffer of `size` bytes; false
// (and nothing written) when the buffer is null or too small.
SIM_DESK_API bool put_text(void *buffer, long long size, const Text &text);
// Writes an integer through a pointer; a null pointer is skipped.
SIM_DESK_API void put_int(rcw_word where, int value);

// Writes text into a fixed-size area (the caller's documented size).
inline bool put_fixed(rcw_word area, std::size_t size, const Text &text) {
    return put_text(pointer<char>(area), static_cast<long long>(size), text);
}

// The region key the reader expects with a region code.
SIM_DESK_API const char *region_key(const Text &region_code);

// Enciphers a binding field: the text, its terminator and padding in whole
// 8-byte blocks, at most max_blocks of them, with no zero byte in the cipher
// text (the field travels as a NUL-terminated string). Empty problem on
// success.
SIM_DESK_API std::string encipher(const Text &plain, std::size_t max_blocks, std::string &problem);

}  // namespace sim
