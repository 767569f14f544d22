// Eight host threads call all 44 exports at once through the answering fakes
// (answers.h), whose every answer follows from the call's own arguments. Each
// call's result and every byte of the caller's buffers must be what that call
// alone should give: a text of another thread's call, a lost argument or a
// shared scratch shows as a difference. Run it under ThreadSanitizer to see
// races that happen not to change a byte.
//
// RCW_CALLS_PER_THREAD sets the number of calls of each thread.
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../fakes/answers.h"
#include "DesAlgo.h"
#include "host.h"
#include "platform/os.h"

namespace {

using Words = std::vector<rcw_word>;
using answers::Answer;

constexpr int threads = 8;
constexpr std::size_t area_size = 1024;

// Every export, found once.
struct Exports {
#define RCW_FIELD_(conv, name, params) name##_fn name;
    RCWCLIENT_EXPORTS(RCW_FIELD_)
#undef RCW_FIELD_
    explicit Exports(const host::Library &lib) {
#define RCW_FIND_(conv, name, params) name = RCW(lib, name);
        RCWCLIENT_EXPORTS(RCW_FIND_)
#undef RCW_FIND_
    }
};

rcw_word word(const void *p) { return reinterpret_cast<rcw_word>(p); }

void put(char *where, const std::string &text) { std::memcpy(where, text.c_str(), text.size() + 1); }

bool starts(const char *text, const char *prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// One caller's buffer: as the call left it, and as it should be.
struct Area {
    std::string name;
    std::array<char, area_size> got, want;
};

// One call: its arguments, drawn from a seed, and what it should give.
class Call {
public:
    explicit Call(std::uint64_t seed) : state_(seed) {}

    std::uint64_t next() { return state_ = answers::mix(state_, 0x2545f4914f6cdd1dull); }
    rcw_word any_word() { return static_cast<rcw_word>(next()); }
    template <class T> T pick(std::initializer_list<T> from) { return from.begin()[next() % from.size()]; }
    int any_time_out() { return pick({0, 1, 20, 99, 100, -1, -5, 5000, static_cast<int>(next())}); }

    // A caller's buffer, holding one of the starting texts a host leaves.
    char *area(const std::string &name) {
        Area &a = areas_.emplace_back();
        a.name = name;
        a.got.fill('\x5a');
        put(a.got.data(), pick<const char *>({"", " ", " blank-led older text", "older text",
                                              "\xd6\xd0\xce\xc4 older"}));
        a.want = a.got;
        return a.got.data();
    }
    char *want(const std::string &name) {
        for (Area &a : areas_)
            if (a.name == name) return a.want.data();
        return nullptr;
    }

    // What the call gave that it should not have; empty when nothing.
    std::string mismatch() const {
        std::string found;
        if (got != expected) found += "returned " + std::to_string(got) + ", not " + std::to_string(expected) + "; ";
        for (const Area &a : areas_)
            if (a.got != a.want)
                found += a.name + " holds \"" + std::string(a.got.data(), strnlen(a.got.data(), 80)) +
                         "\", not \"" + std::string(a.want.data(), strnlen(a.want.data(), 80)) + "\"; ";
        return found;
    }

    int got = 0, expected = 0;

private:
    std::uint64_t state_;
    std::deque<Area> areas_;
};

// --- what the backends answer and what the library makes of it -------------

struct Reply : Answer {
    std::uint64_t key;
};

// The answering fakes' reply to one call; the text it writes into its
// message buffer goes into want_msg.
Reply served(const char *entry, const Words &args, char *want_msg = nullptr) {
    Reply r{};
    r.key = answers::key(entry, args);
    static_cast<Answer &>(r) = answers::answer(r.key);
    if (r.writes_text && want_msg != nullptr) put(want_msg, r.service_text);
    return r;
}

int reject(char *want, const char *id) {
    std::string text = host::expected(id);
    std::memcpy(want, text.data(), text.size());
    return -1;
}

void copy_text(char *want, const char *id) { reject(want, id); }

// Direct form, nonzero-success folding.
int direct_folded(const Reply &r, char *want) {
    if (r.result != 0) return 0;
    put(want, r.driver_text);
    return -1;
}

int appended(const Reply &r, char *want) {
    if (r.result == 0) return 0;
    put(want[0] == ' ' ? want : want + std::strlen(want), r.driver_text);
    return r.result;
}

int replaced(const Reply &r, char *want) {
    if (r.result != 0 && want[0] == ' ') put(want, r.driver_text);
    return r.result;
}

struct Codes {
    std::map<int, const char *> listed;  // a null text writes nothing
    const char *other;
};

int coded(const Reply &r, char *want, const Codes &codes) {
    auto found = codes.listed.find(r.result);
    const char *id = found != codes.listed.end() ? found->second : codes.other;
    if (id != nullptr) copy_text(want, id);
    return r.result;
}

const Codes entry_keys = {{{0, nullptr}, {-1, "MSG_KEYBOARD_UNAVAILABLE"}, {-2, "MSG_KEY_BUFFER_SMALL"},
                           {-3, "MSG_INPUT_TIMEOUT"}},
                          "MSG_UNKNOWN_ERROR"};
const Codes change_keys = {{{0, nullptr}, {-1, "MSG_KEYBOARD_UNAVAILABLE_OR_TIMEOUT"}, {-2, "MSG_KEY_BUFFER_SMALL"},
                            {-3, "MSG_KEYBOARD_DATA_ERROR"}, {-4, "MSG_TOO_MANY_CLEARS"}},
                           "MSG_UNKNOWN_ERROR"};
const Codes modified = {{{0, nullptr}}, "MSG_KEYBOARD_UNAVAILABLE_ASCII"};
const Codes scan = {{{-1, "MSG_SCAN_UNSUPPORTED"}, {-2, "MSG_READER_NOT_OPEN"}, {-3, "MSG_SCAN_TIMEOUT"},
                     {-4, "MSG_SCAN_BUFFER_SMALL"}, {-5, "MSG_UNKNOWN_ERROR"}},
                    nullptr};
const Codes auto_scan = {{{-1, "MSG_SCAN_UNSUPPORTED"}, {-2, "MSG_READER_NOT_OPEN"}, {-3, "MSG_BAD_PARAMETER_VALUE"},
                          {-4, "MSG_DRIVER_FAILED"}, {-5, "MSG_UNKNOWN_ERROR"}},
                         nullptr};
const Codes scan_interval = {{{0, nullptr}, {-1, "MSG_SCAN_UNSUPPORTED"}, {-2, "MSG_READER_NOT_OPEN"},
                              {-3, "MSG_SCAN_INTERVAL_RANGE"}, {-4, "MSG_COMMAND_FAILED"}},
                             "MSG_UNKNOWN_ERROR"};

const char *region_key(const char *region) {
    const char *key = "3C9A17E05B42D8F6";
    if (starts(region, "3503")) key = "7E21B94C0AD35F18";
    if (starts(region, "3506")) key = "C4580E9B2F7A163D";
    if (starts(region, "350481")) key = "915D6F2A8C03E4B7";
    return key;
}

int time_out_clamped(int t) { return t >= 100 || t <= 0 ? 20 : t; }

const std::initializer_list<const char *> regions = {"35", "3501", "350481", "3503", "35061", "3500ybjk",
                                                     "3500ybjk01", "3500YBJK", "36", "3", ""};
const std::initializer_list<const char *> branches = {"0101", "\xd6\xd0\xce\xc4", "010", "01010", ""};
const std::initializer_list<const char *> long_branches = {"ABCDEFGH", "ABCDEFGHI", "ABCDEFGHIJKL",
                                                           "\xd6\xd0\xce\xc4\xd6\xd0\xce\xc4", "ABCDEFG", "ABCD", ""};

// The bank-card number that the stripe gives, or the failure.
int bank_card_number(const answers::Stripe &s, char *want_number, char *want_msg) {
    if (s.track2.empty() && s.track3.empty()) {
        copy_text(want_msg, "MSG_STRIPE_NO_DATA");
        return -2;
    }
    if (!s.track2.empty()) {
        std::size_t eq = s.track2.find('=');
        if (eq == std::string::npos) {
            copy_text(want_msg, "MSG_TRACK2_NOT_BANK_CARD");
            return -3;
        }
        std::string number = s.track2.substr(0, eq);
        put(want_number, number[0] == ';' ? number.substr(1) : number);
        return 0;
    }
    std::array<char, 128> track{};
    std::memcpy(track.data(), s.track3.data(), s.track3.size());
    std::size_t eq = s.track3.find('=');
    if (eq == std::string::npos || !(track[1] == '9' || (track[0] == '9' && track[2] == '9'))) {
        copy_text(want_msg, "MSG_TRACK3_NOT_BANK_CARD");
        return -3;
    }
    track[eq] = '\0';
    put(want_number, track.data() + (track[0] == ';' ? 3 : 2));
    return 0;
}

// A field deciphered as the library does: floor(n / 9) + 1 blocks of its
// zero-filled area, delivered up to the first zero byte.
void deciphered(const std::string &field, char *want) {
    unsigned char area[48] = {}, plain[56] = {};
    std::memcpy(area, field.data(), field.size());
    // The DesAlgo of the rig, the one the library itself calls.
    static const auto des = reinterpret_cast<decltype(&TrippleDES)>(rcw::os::find_symbol(
        rcw::os::load_library("rigs/answering/" RCW_DESALGO_FILE), "TrippleDES"));
    for (std::size_t i = 0; i < field.size() / 9 + 1; ++i)
        des(area + 8 * i, "qwmvxtrpodnsk!!!", plain + 8 * i, DESALGO_DECRYPT);
    put(want, reinterpret_cast<const char *>(plain));
}

// --- the 44 exports, each called with drawn arguments and predicted ---------

struct Export {
    std::string name;
    std::function<void(Call &, const Exports &)> run;
};

// Draws n pass-through words.
Words words(Call &c, std::size_t n) {
    Words w(n);
    for (rcw_word &v : w) v = c.any_word();
    return w;
}

// Words a to b (from 1) of w, then the extra ones.
Words part(const Words &w, std::size_t a, std::size_t b, Words extra = {}) {
    Words out(w.begin() + (a - 1), w.begin() + b);
    out.insert(out.end(), extra.begin(), extra.end());
    return out;
}

void memory_card(std::vector<Export> &table, const char *chip) {
    const std::string suffix = std::string(chip) + "_local";
    auto entry = [chip](const char *what) { return std::string("IC_") + what + "_" + chip; };
    using Rw = rcw_readopencard4428_local_fn;
    using One = rcw_checkpasswordopencard4428_local_fn;
    using Change = rcw_changepasswordopencard4428_local_fn;
    bool sle4428 = std::string(chip) == "4428";
    struct {
        const char *name, *entry;
        Rw Exports::*read_write;
    } rw[] = {{"rcw_readopencard", "Read", sle4428 ? &Exports::rcw_readopencard4428_local : &Exports::rcw_readopencard4442_local},
              {"rcw_writeopencard", "Write", sle4428 ? &Exports::rcw_writeopencard4428_local : &Exports::rcw_writeopencard4442_local}};
    for (auto &e : rw)
        table.push_back({e.name + suffix, [fn = e.read_write, en = entry(e.entry)](Call &c, const Exports &x) {
                             Words w = words(c, 4);
                             char *msg = c.area("msg");
                             c.got = (x.*fn)(w[0], w[1], w[2], w[3], msg);
                             c.expected = direct_folded(served(en.c_str(), part(w, 1, 3)), c.want("msg"));
                         }});
    struct {
        const char *name, *entry;
        One Exports::*one;
    } ones[] = {{"rcw_checkpasswordopencard", "CheckPassword",
                 sle4428 ? &Exports::rcw_checkpasswordopencard4428_local : &Exports::rcw_checkpasswordopencard4442_local},
                {"rcw_errorcountopencard", "ErrorCount",
                 sle4428 ? &Exports::rcw_errorcountopencard4428_local : &Exports::rcw_errorcountopencard4442_local}};
    for (auto &e : ones)
        table.push_back({e.name + suffix, [fn = e.one, en = entry(e.entry)](Call &c, const Exports &x) {
                             Words w = words(c, 2);
                             char *msg = c.area("msg");
                             c.got = (x.*fn)(w[0], w[1], msg);
                             c.expected = direct_folded(served(en.c_str(), part(w, 1, 1)), c.want("msg"));
                         }});
    Change Exports::*change =
        sle4428 ? &Exports::rcw_changepasswordopencard4428_local : &Exports::rcw_changepasswordopencard4442_local;
    table.push_back({"rcw_changepasswordopencard" + suffix,
                     [change, en = entry("ChangePassword")](Call &c, const Exports &x) {
                         Words w = words(c, 3);
                         char *msg = c.area("msg");
                         c.got = (x.*change)(w[0], w[1], w[2], msg);
                         c.expected = direct_folded(served(en.c_str(), part(w, 1, 2, {0})), c.want("msg"));
                     }});
}

// A card record query: region and branch tests, then the appending form.
int record(const char *entry, const char *region, const char *branch, const Words &args, char *want) {
    if (!starts(region, "35")) return reject(want, "MSG_BAD_REGION");
    if (std::strlen(branch) != 4) return reject(want, "MSG_BRANCH_CODE_LENGTH");
    return appended(served(entry, args, want), want);
}

int authorised(const char *entry, const char *branch, const Words &rest, char *want) {
    std::size_t n = std::strlen(branch);
    if (n < 8) return reject(want, "MSG_BAD_BRANCH_CODE");
    std::string packed = std::string(branch, 4) + std::string(branch + n - 4, 4);
    Words args = {word(packed.c_str())};
    args.insert(args.end(), rest.begin(), rest.end());
    return served(entry, args, want).result;
}

std::vector<Export> all_exports() {
    std::vector<Export> t;
    // reader connection
    t.push_back({"rcw_opendevice", [](Call &c, const Exports &x) {
                     int port = c.pick({0, 10, 11, -1, 3}), baud = c.pick({0, 4, 5, -1, 2});
                     const char *region = c.pick(regions);
                     char *msg = c.area("msg"), *want = c.want("msg");
                     c.got = x.rcw_opendevice(c.any_word(), port, baud, region, c.any_word(), msg);
                     if (static_cast<unsigned>(port) > 10) {
                         c.expected = reject(want, "MSG_BAD_PORT");
                     } else if (static_cast<unsigned>(baud) > 4) {
                         c.expected = reject(want, "MSG_BAD_BAUD");
                     } else if (!starts(region, "35") || starts(region, "3500ybjk")) {
                         c.expected = reject(want, "MSG_BAD_REGION");
                     } else {
                         Reply init = served("IC_InitICCard", {word(region), word(region_key(region))});
                         if (init.result == 0) {
                             put(want, init.driver_text);
                             if (want[0] == '\0' || want[0] == ' ') copy_text(want, "MSG_READER_INIT_FAILED");
                             c.expected = -1;
                         } else if (served("IC_Open", {}).result == 0) {
                             c.expected = reject(want, "MSG_READER_OPEN_FAILED");
                         } else {
                             c.expected = 0;
                         }
                     }
                 }});
    t.push_back({"rcw_closedevice", [](Call &c, const Exports &x) {
                     char *info = c.area("info"), *msg = c.area("msg");
                     c.got = x.rcw_closedevice(info, msg);
                     Reply r = served("IC_Close", {});
                     put(c.want(r.result != 0 ? "info" : "msg"), r.driver_text);
                     c.expected = r.result != 0 ? 0 : -1;
                 }});
    t.push_back({"rcw_getpsamid", [](Call &c, const Exports &x) {
                     Words w = words(c, 3);
                     char *msg = c.area("msg"), *want = c.want("msg");
                     c.got = x.rcw_getpsamid(w[0], w[1], w[2], msg);
                     Reply r = served("stGetPSAMID", part(w, 1, 2));
                     c.expected = r.result == 0 ? 0 : -1;
                     if (r.result != 0) {
                         put(want, r.driver_text);
                         if (want[0] == '\0') copy_text(want, "MSG_PSAM_READ_FAILED");
                     }
                 }});
    t.push_back({"rcw_GetPSAMVersion", [](Call &c, const Exports &x) {
                     Words w = words(c, 2);
                     c.got = x.rcw_GetPSAMVersion(w[0], w[1]);
                     c.expected = served("SSSE_GetPSAMVersion", w).result;
                 }});
    // memory cards
    memory_card(t, "4428");
    memory_card(t, "4442");
    // card-holder records
    t.push_back({"rcw_readopencardno_local", [](Call &c, const Exports &x) {
                     const char *region = c.pick(regions), *branch = c.pick(branches);
                     Words w = words(c, 4);
                     char *msg = c.area("msg");
                     c.got = x.rcw_readopencardno_local(region, branch, w[0], w[1], w[2], w[3], msg);
                     Words args = {word(region), word(branch), w[0], w[1], w[2], w[3], word(msg)};
                     c.expected = record("SSSE_GetRCWCardnoExtend", region, branch, args, c.want("msg"));
                 }});
    t.push_back({"rcw_readopencardidentifier_local", [](Call &c, const Exports &x) {
                     const char *region = c.pick(regions), *branch = c.pick(branches);
                     Words w = words(c, 5);
                     char *msg = c.area("msg");
                     c.got = x.rcw_readopencardidentifier_local(region, branch, w[0], w[1], w[2], w[3], w[4], msg);
                     Words args = {word(region), word(branch), w[0], w[1], w[2], w[3], w[4], word(msg)};
                     c.expected = record("SSSE_GetRCWCardIdentifierExtend", region, branch, args, c.want("msg"));
                 }});
    t.push_back({"rcw_readopencardinfo_local", [](Call &c, const Exports &x) {
                     const char *region = c.pick(regions), *branch = c.pick(branches);
                     Words w = words(c, 14);
                     char *msg = c.area("msg");
                     c.got = x.rcw_readopencardinfo_local(region, branch, w[0], w[1], w[2], w[3], w[4], w[5], w[6],
                                                          w[7], w[8], w[9], w[10], w[11], w[12], w[13], msg);
                     Words args = {word(region), word(branch)};
                     args.insert(args.end(), w.begin(), w.end());
                     args.push_back(word(msg));
                     c.expected = record("SSSE_GetRCWCardInfoExtend", region, branch, args, c.want("msg"));
                 }});
    t.push_back({"rcw_readopencardbasinfo_local", [](Call &c, const Exports &x) {
                     const char *region = c.pick(regions), *branch = c.pick(branches);
                     Words w = words(c, 17);  // parameter 3, then 4 to 19
                     char *msg = c.area("msg");
                     c.got = x.rcw_readopencardbasinfo_local(region, branch, w[0], w[1], w[2], w[3], w[4], w[5], w[6],
                                                             w[7], w[8], w[9], w[10], w[11], w[12], w[13], w[14],
                                                             w[15], w[16], msg);
                     Words args = {word(region)};
                     args.insert(args.end(), w.begin() + 1, w.end());
                     args.push_back(word(msg));
                     c.expected = record("SSSE_GetCardBasInfo", region, branch, args, c.want("msg"));
                 }});
    t.push_back({"rcw_readopencardobscurename_local", [](Call &c, const Exports &x) {
                     const char *region = c.pick(regions), *branch = c.pick(branches);
                     Words w = words(c, 3);
                     char *msg = c.area("msg");
                     c.got = x.rcw_readopencardobscurename_local(region, branch, w[0], w[1], w[2], msg);
                     Words args = {word(region), w[1], w[2], word(msg)};
                     c.expected = record("SSSE_GetRCWCardObscureName", region, branch, args, c.want("msg"));
                 }});
    // stripe and PIN pad
    t.push_back({"rcw_readmagicopencard_local", [](Call &c, const Exports &x) {
                     Words w = words(c, 4);
                     int time_out = c.any_time_out();
                     char *track2 = c.area("track 2"), *byte2 = c.area("byte 2");
                     char *track3 = c.area("track 3"), *byte3 = c.area("byte 3"), *msg = c.area("msg");
                     c.got = x.rcw_readmagicopencard_local(w[0], w[1], w[2], time_out, word(track2), word(byte2),
                                                           word(track3), word(byte3), w[3], msg);
                     Reply r = served("SSSE_MagcardRead", {time_out_clamped(time_out)});
                     answers::Stripe s = answers::stripe(r.key);
                     put(c.want("track 2"), s.track2);
                     put(c.want("track 3"), s.track3);
                     c.want("byte 2")[0] = static_cast<char>(s.byte2);
                     c.want("byte 3")[0] = static_cast<char>(s.byte3);
                     c.expected = direct_folded(r, c.want("msg"));
                 }});
    t.push_back({"rcw_readmagicextendopencard_local", [](Call &c, const Exports &x) {
                     Words w = words(c, 10);
                     int time_out = c.any_time_out();
                     char *msg = c.area("msg");
                     c.got = x.rcw_readmagicextendopencard_local(w[0], w[1], w[2], time_out, w[3], w[4], w[5], w[6],
                                                                 w[7], w[8], w[9], msg);
                     Words args = {time_out_clamped(time_out), w[3], w[4], w[5], w[6], w[7], w[8]};
                     c.expected = direct_folded(served("SSSE_MagcardReadExtend", args), c.want("msg"));
                 }});
    t.push_back({"rcw_readopenpinpad_local", [](Call &c, const Exports &x) {
                     Words w = words(c, 6);
                     char *msg = c.area("msg"), *want = c.want("msg");
                     c.got = x.rcw_readopenpinpad_local(w[0], w[1], w[2], w[3], w[4], w[5], msg);
                     c.expected = direct_folded(served("SSSE_PinpadRead", part(w, 4, 5)), want);
                     if (c.expected != 0 && want[0] == '\0') copy_text(want, "MSG_PIN_TIMEOUT_OR_LENGTH");
                 }});
    t.push_back({"rcw_MagicBankCard_ReadNo", [](Call &c, const Exports &x) {
                     int time_out = c.any_time_out();
                     char *number = c.area("number"), *msg = c.area("msg");
                     c.got = x.rcw_MagicBankCard_ReadNo(time_out, number, msg);
                     Reply r = served("SSSE_MagcardRead", {time_out >= 100 || time_out == 0 ? 20 : time_out});
                     c.expected = r.result == 0 ? reject(c.want("msg"), "MSG_STRIPE_READ_FAILED")
                                                : bank_card_number(answers::stripe(r.key), c.want("number"), c.want("msg"));
                 }});
    // reader peripherals
    using Keys = rcw_KeyBoard_InputKey_fn Exports::*;
    for (auto [name, fn, entry, codes] :
         {std::tuple<const char *, Keys, const char *, const Codes *>{
              "rcw_KeyBoard_InputKey", &Exports::rcw_KeyBoard_InputKey, "EXTDEV_KeyBoard_InputKey", &entry_keys},
          {"rcw_KeyBoard_InputKeyAgain", &Exports::rcw_KeyBoard_InputKeyAgain, "EXTDEV_KeyBoard_InputKeyAgain", &entry_keys},
          {"rcw_KeyBoard_InputOldKey", &Exports::rcw_KeyBoard_InputOldKey, "EXTDEV_KeyBoard_InputOldKey", &change_keys},
          {"rcw_KeyBoard_InputNewKey", &Exports::rcw_KeyBoard_InputNewKey, "EXTDEV_KeyBoard_InputNewKey", &change_keys},
          {"rcw_KeyBoard_InputKeyAgain2", &Exports::rcw_KeyBoard_InputKeyAgain2, "EXTDEV_KeyBoard_InputKeyAgain2",
           &change_keys},
          {"rcw_ReadECard", &Exports::rcw_ReadECard, "DEV_ECard_Read", &scan}})
        t.push_back({name, [fn = fn, entry = entry, codes = codes](Call &c, const Exports &x) {
                         Words w = words(c, 4);
                         char *msg = c.area("msg");
                         c.got = (x.*fn)(w[0], w[1], w[2], w[3], msg);
                         c.expected = coded(served(entry, w), c.want("msg"), *codes);
                     }});
    t.push_back({"rcw_KeyBoard_ModifySucess", [](Call &c, const Exports &x) {
                     char *msg = c.area("msg");
                     c.got = x.rcw_KeyBoard_ModifySucess(msg);
                     c.expected = coded(served("EXTDEV_KeyBoard_ModifySucess", {}), c.want("msg"), modified);
                 }});
    t.push_back({"rcw_SetECardAutoRead", [](Call &c, const Exports &x) {
                     int value = static_cast<int>(c.next());
                     char *msg = c.area("msg");
                     c.got = x.rcw_SetECardAutoRead(value, msg);
                     c.expected = coded(served("DEV_ECard_SetAutoRead", {value}), c.want("msg"), auto_scan);
                 }});
    t.push_back({"rcw_ECard_AutoReadTime", [](Call &c, const Exports &x) {
                     int value = c.pick({0, 9999, 10000, -1, static_cast<int>(c.next())});
                     char *msg = c.area("msg");
                     c.got = x.rcw_ECard_AutoReadTime(value, msg);
                     c.expected = coded(served("DEV_ECard_AutoReadTime", {value}), c.want("msg"), scan_interval);
                 }});
    t.push_back({"rcw_IDCard_Read_New2018", [](Call &c, const Exports &x) {
                     Words w = words(c, 3);
                     char *msg = c.area("msg"), *want = c.want("msg");
                     c.got = x.rcw_IDCard_Read_New2018(w[0], w[1], w[2], msg);
                     Reply r = served("DEV_IDCard_Read_New2018", part(w, 1, 3, {word(msg)}), want);
                     const Codes id_card = {{{-1, "MSG_IDCARD_UNSUPPORTED"}, {-2, "MSG_READER_NOT_OPEN"},
                                             {-3, want[0] == '\0' ? "MSG_DRIVER_FAILED" : nullptr},
                                             {-4, "MSG_UNKNOWN_ERROR"}},
                                            nullptr};
                     c.expected = coded(r, want, id_card);
                 }});
    t.push_back({"HNQ_ReadopenIDcard", [](Call &c, const Exports &x) {
                     Words w = words(c, 9);
                     char *msg = c.area("msg");
                     c.got = x.HNQ_ReadopenIDcard(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], msg);
                     c.expected = served("IDCard_ReadInfo", part(w, 1, 9, {word(msg)}), c.want("msg")).result;
                 }});
    // financial IC application
    t.push_back({"RCW_ICGetInfo", [](Call &c, const Exports &x) {
                     Words w = words(c, 4);
                     char *msg = c.area("msg"), *want = c.want("msg");
                     c.got = x.RCW_ICGetInfo(w[0], w[1], w[2], w[3], msg);
                     c.expected = replaced(served("SSSE_ICGetInfo", part(w, 1, 4, {word(msg)}), want), want);
                 }});
    using Purchase = RCW_ICPurchase_fn Exports::*;
    for (auto [name, fn, entry] : {std::tuple<const char *, Purchase, const char *>{
                                       "RCW_ICPurchase", &Exports::RCW_ICPurchase, "SSSE_ICPurchase"},
                                   {"RCW_ICPurchaseCS", &Exports::RCW_ICPurchaseCS, "SSSE_ICPurchaseCS"}})
        t.push_back({name, [fn = fn, entry = entry](Call &c, const Exports &x) {
                         Words w = words(c, 11);
                         char *msg = c.area("msg"), *want = c.want("msg");
                         c.got = (x.*fn)(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], msg);
                         c.expected = replaced(served(entry, part(w, 1, 11, {word(msg)}), want), want);
                     }});
    t.push_back({"RCW_ICTransLog", [](Call &c, const Exports &x) {
                     Words w = words(c, 3);
                     char *msg = c.area("msg"), *want = c.want("msg");
                     c.got = x.RCW_ICTransLog(w[0], w[1], w[2], msg);
                     c.expected = replaced(served("SSSE_ICTransLog", part(w, 1, 3, {word(msg)}), want), want);
                 }});
    // authorisation, binding and pass-through queries
    t.push_back({"rcw_getauthinfo", [](Call &c, const Exports &x) {
                     const char *branch = c.pick(long_branches);
                     Words w = words(c, 3);
                     char *msg = c.area("msg");
                     c.got = x.rcw_getauthinfo(branch, w[0], w[1], w[2], msg);
                     c.expected = authorised("stGetAuthInfo", branch, part(w, 1, 3, {word(msg)}), c.want("msg"));
                 }});
    t.push_back({"rcw_getcardnoauthinfo", [](Call &c, const Exports &x) {
                     const char *branch = c.pick(long_branches);
                     Words w = words(c, 5);
                     char *msg = c.area("msg");
                     c.got = x.rcw_getcardnoauthinfo(branch, w[0], w[1], w[2], w[3], w[4], msg);
                     c.expected = authorised("stGetCardNoAuthInfo", branch, part(w, 1, 5, {word(msg)}), c.want("msg"));
                 }});
    t.push_back({"rcw_GetBindInfo", [](Call &c, const Exports &x) {
                     rcw_word env = c.any_word();
                     char *text1 = c.area("text 1"), *text2 = c.area("text 2"), *value = c.area("value");
                     c.got = x.rcw_GetBindInfo(text1, text2, reinterpret_cast<int *>(value), env);
                     Reply r = served("HNQ_GetEnvInf", {0, 0, 0, 0, 0, env});
                     c.expected = r.result == 0 ? 0 : -1;
                     if (r.result != 0) return;
                     answers::Binding b = answers::binding(r.key);
                     std::memcpy(c.want("value"), &b.value, sizeof b.value);
                     deciphered(b.field1, c.want("text 1"));
                     deciphered(b.field2, c.want("text 2"));
                 }});
    t.push_back({"rcw_GetBankCardNo", [](Call &c, const Exports &x) {
                     Words w = words(c, 2);
                     c.got = x.rcw_GetBankCardNo(w[0], w[1]);
                     c.expected = served("st_GetBankCardNo", w).result;
                 }});
    t.push_back({"rcw_GetCityopen", [](Call &c, const Exports &x) {
                     Words w = words(c, 2);
                     c.got = x.rcw_GetCityopen(w[0], w[1]);
                     c.expected = served("HNQ_GetCity", w).result;
                 }});
    t.push_back({"rcw_ReadCardBas", [](Call &c, const Exports &x) {
                     Words w = words(c, 18);
                     c.got = x.rcw_ReadCardBas(w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10],
                                               w[11], w[12], w[13], w[14], w[15], w[16], w[17]);
                     Words args = {w[0]};
                     args.insert(args.end(), w.begin() + 2, w.end());
                     c.expected = served("SSSE_ReadCardBas", args).result;
                 }});
    return t;
}

int calls_per_thread() {
    const char *set = std::getenv("RCW_CALLS_PER_THREAD");
    return set != nullptr ? std::atoi(set) : 100000;
}

}  // namespace

TEST(Concurrency, EveryCallGetsTheAnswerOfItsOwnArguments) {
    host::Library lib("answering");
    ASSERT_TRUE(lib.loaded());
    const Exports x(lib);
    const std::vector<Export> table = all_exports();
    ASSERT_EQ(table.size(), 44u);

    const int per_thread = calls_per_thread();
    std::vector<long> faults(threads, 0);
    std::vector<std::string> first_fault(threads);
    std::atomic<int> waiting{threads};
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
            for (waiting.fetch_sub(1); waiting.load() > 0;) std::this_thread::yield();
            for (int i = 0; i < per_thread; ++i) {
                const Export &e = table[(i + 5 * t) % table.size()];
                Call c(answers::mix(t, i));
                e.run(c, x);
                std::string fault = c.mismatch();
                if (!fault.empty() && faults[t]++ == 0)
                    first_fault[t] = e.name + " (thread " + std::to_string(t) + ", call " +
                                     std::to_string(i) + "): " + fault;
            }
        });
    for (std::thread &t : running) t.join();
    for (int t = 0; t < threads; ++t) EXPECT_EQ(faults[t], 0) << first_fault[t];
}
