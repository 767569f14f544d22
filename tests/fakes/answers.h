// The answering fake backends: every entry point answers by a pure function
// of the arguments it received, so a test that knows what it passed knows the
// answer too, whatever thread the call ran on. Shared by the fakes
// (answering.cpp) and the tests that predict them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "backends/entry_points.h"
#include "rcwclient.h"

namespace answers {

// How an entry point's arguments count, one letter each: w a word, s a text
// (counted by its bytes), m the message buffer (a word, and the entry point
// may write its own text into it), x an area of the caller's that does not
// count (the entry point may fill it).
struct Shape {
    std::string_view entry, kinds;
};

inline constexpr Shape shapes[] = {
    {"IC_InitICCardSpec", ""}, {"IC_InitICCard", "ss"}, {"IC_Open", ""}, {"IC_Close", ""},
    {"CPU_CardReset", ""}, {"IC_GetErrorMessage", "x"},
    {"IC_Read_4428", "www"}, {"IC_Write_4428", "www"}, {"IC_CheckPassword_4428", "w"},
    {"IC_ErrorCount_4428", "w"}, {"IC_ChangePassword_4428", "www"},
    {"IC_Read_4442", "www"}, {"IC_Write_4442", "www"}, {"IC_CheckPassword_4442", "w"},
    {"IC_ErrorCount_4442", "w"}, {"IC_ChangePassword_4442", "www"},
    {"IDCard_ReadInfo", "wwwwwwwwwm"}, {"DEV_ECard_Read", "wwww"}, {"DEV_ECard_SetAutoRead", "w"},
    {"DEV_IDCard_Read_New2018", "wwwm"},
    {"EXTDEV_KeyBoard_InputKey", "wwww"}, {"EXTDEV_KeyBoard_InputKeyAgain", "wwww"},
    {"EXTDEV_KeyBoard_InputOldKey", "wwww"}, {"EXTDEV_KeyBoard_InputNewKey", "wwww"},
    {"EXTDEV_KeyBoard_InputKeyAgain2", "wwww"}, {"EXTDEV_KeyBoard_ModifySucess", ""},
    {"DEV_ECard_AutoReadTime", "w"}, {"IC_GetDeviceSerial", ""},
    {"stGetPSAMID", "ww"}, {"SSSE_GetRCWCardnoExtend", "sswwwwm"},
    {"SSSE_GetRCWCardIdentifierExtend", "sswwwwwm"}, {"SSSE_GetCardBasInfo", "swwwwwwwwwwwwwwwwm"},
    {"SSSE_GetRCWCardObscureName", "swwm"}, {"SSSE_GetRCWCardInfoExtend", "sswwwwwwwwwwwwwwm"},
    {"SSSE_MagcardRead", "wxxxx"}, {"SSSE_MagcardReadExtend", "wwwwwww"}, {"SSSE_PinpadRead", "ww"},
    {"SSSE_ICGetInfo", "wwwwm"}, {"SSSE_ICTransLog", "wwwm"}, {"SSSE_ICPurchase", "wwwwwwwwwwwm"},
    {"SSSE_ICPurchaseCS", "wwwwwwwwwwwm"}, {"stGetCardNoAuthInfo", "swwwwwm"},
    {"stGetAuthInfo", "swwwm"}, {"st_GetBankCardNo", "ww"}, {"HNQ_GetCity", "ww"},
    {"HNQ_GetEnvInf", "xxxxxw"}, {"SSSE_ReadCardBas", "wwwwwwwwwwwwwwwww"},
    {"SSSE_GetPSAMVersion", "ww"},
};

// Reached only for an entry point without a shape; not constexpr, so the
// check below does not compile then.
[[noreturn]] inline void no_shape_for(std::string_view entry) {
    std::fprintf(stderr, "answers: no shape for %.*s\n", static_cast<int>(entry.size()), entry.data());
    std::abort();
}

constexpr std::string_view shape(std::string_view entry) {
    for (const Shape &s : shapes)
        if (s.entry == entry) return s.kinds;
    no_shape_for(entry);
}

// Every entry point of both lists has a shape, one letter for each word.
#define ANSWERS_CHECK_READER_(name, need, params)                                                          \
    static_assert(shape(#name).size() == rcw::arity_of_field<decltype(rcw::ReaderDriverApi::name)>(), \
                  #name ": one letter for each word");
#define ANSWERS_CHECK_SERVICE_(name, need, params)                                                        \
    static_assert(shape(#name).size() == rcw::arity_of_field<decltype(rcw::CardServiceApi::name)>(), \
                  #name ": one letter for each word");
RCW_READER_DRIVER_ENTRY_POINTS(ANSWERS_CHECK_READER_)
RCW_CARD_SERVICE_ENTRY_POINTS(ANSWERS_CHECK_SERVICE_)
#undef ANSWERS_CHECK_READER_
#undef ANSWERS_CHECK_SERVICE_

inline std::uint64_t mix(std::uint64_t h, std::uint64_t v) {
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h ^= h >> 30;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 27;
    h *= 0x94d049bb133111ebull;
    return h ^ (h >> 31);
}

inline std::uint64_t of_text(const char *text) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    if (text == nullptr) return h;
    for (const char *p = text; *p != '\0'; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 0x100000001b3ull;
    return mix(h, std::strlen(text));
}

// The key of one call: the entry point and the arguments that count.
inline std::uint64_t key(const std::string &entry, const std::vector<rcw_word> &args) {
    const std::string_view kinds = shape(entry);
    std::uint64_t h = of_text(entry.c_str());
    for (std::size_t i = 0; i < kinds.size() && i < args.size(); ++i) {
        if (kinds[i] == 's')
            h = mix(h, of_text(reinterpret_cast<const char *>(args[i])));
        else if (kinds[i] != 'x')
            h = mix(h, static_cast<std::uint64_t>(args[i]));
    }
    return h;
}

inline std::string hex(std::uint64_t h) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (int i = 60; i >= 0; i -= 4) s += digits[(h >> i) & 15];
    return s;
}

inline std::string digits(std::uint64_t h, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        h = mix(h, i);
        s += static_cast<char>('0' + h % 10);
    }
    return s;
}

// Text bytes the way the backends write them (code page 936 included).
inline std::string text_of(std::uint64_t h, const char *what) {
    return std::string(what) + " " + hex(h) + " \xb4\xed\xce\xf3";
}

struct Answer {
    int result;
    // What IC_GetErrorMessage writes after this call (at most 499 bytes).
    std::string driver_text;
    // Whether the entry point writes service_text (and its terminator) into
    // its message buffer.
    bool writes_text;
    std::string service_text;
};

inline Answer answer(std::uint64_t h) {
    static const int results[] = {0, 0, 1, -1, -2, -3, -4, -5, -6, 2, 5, 7, 0, 1, -1, 0x7fffffff};
    Answer a{};
    a.result = results[(h >> 8) % 16];
    switch ((h >> 16) % 8) {
    case 0: a.driver_text = ""; break;
    case 1: a.driver_text = " " + text_of(h, "driver, blank-led"); break;
    case 2: a.driver_text = (text_of(h, "driver, long") + std::string(499, 'L')).substr(0, 499); break;
    default: a.driver_text = text_of(h, "driver"); break;
    }
    switch ((h >> 24) % 6) {
    case 3: a.writes_text = true; a.service_text = ""; break;
    case 4: a.writes_text = true; a.service_text = " " + text_of(h, "own, blank-led"); break;
    case 5: a.writes_text = true; a.service_text = text_of(h, "own"); break;
    default: a.writes_text = false; break;
    }
    return a;
}

// What the stripe reader finds on the two tracks (at most 99 and 127 bytes),
// and the two bytes it sets.
struct Stripe {
    std::string track2, track3;
    unsigned char byte2, byte3;
};

inline Stripe stripe(std::uint64_t h) {
    Stripe s{};
    std::string pan = digits(h, 12 + (h >> 4) % 8), rest = digits(h >> 1, 1 + (h >> 9) % 30);
    switch ((h >> 32) % 7) {
    case 0: break;
    case 1: s.track2 = ";" + pan + "=" + rest; break;
    case 2: s.track2 = pan + "=" + rest; break;
    case 3: s.track2 = pan; break;
    case 4: s.track2 = (h & 1 ? ";=" : "=") + rest; break;
    case 5: s.track2 = (";" + pan + "=" + rest + std::string(99, '7')).substr(0, 99); break;
    case 6: s.track2 = std::string(99, '5'); break;
    }
    static const char lead[] = ";91";  // the bytes that decide the track-3 prefix test
    std::string prefix = {lead[(h >> 40) % 3], lead[(h >> 42) % 3], lead[(h >> 44) % 3]};
    switch ((h >> 46) % 6) {
    case 0: break;
    case 1: s.track3 = prefix + pan + "=" + rest; break;
    case 2: s.track3 = prefix + pan; break;
    case 3: s.track3 = prefix.substr(0, 1 + (h >> 50) % 2) + "=" + rest; break;
    case 4: s.track3 = (prefix + pan + "=" + rest + std::string(127, '3')).substr(0, 127); break;
    case 5: s.track3 = (prefix + std::string(127, '9')).substr(0, 127); break;
    }
    s.byte2 = static_cast<unsigned char>(h >> 52);
    s.byte3 = static_cast<unsigned char>(h >> 56);
    return s;
}

// What the card service reports as binding information: two texts, two
// enciphered fields (at most 47 and 31 bytes, none of them zero) and a value.
struct Binding {
    std::string area1, field1, area3, field2;
    int value;
};

inline Binding binding(std::uint64_t h) {
    auto field = [h](std::size_t n, std::uint64_t salt) {
        std::string bytes;
        for (std::size_t i = 0; i < n; ++i) bytes += static_cast<char>(1 + mix(h ^ salt, i) % 255);
        return bytes;
    };
    return {hex(h), field(h % 48, 1), hex(~h), field((h >> 6) % 32, 2), static_cast<int>(h >> 20)};
}

}  // namespace answers
