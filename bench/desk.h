// A desk for measuring: the library loaded from the measuring scenario
// (beside the lean backends and the real DesAlgo), and for each kind of
// export one call through the library and the same backend calls made
// directly.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "DesAlgo.h"
#include "platform/os.h"
#include "rcwclient.h"

namespace bench {

// Where the measuring scenario lies (set by the build).
inline std::string scenario_file(const char *file) { return std::string(RCW_BENCH_SCENARIO "/") + file; }

inline void *must(void *p, const std::string &what) {
    if (p == nullptr) {
        std::fprintf(stderr, "cannot find %s\n", what.c_str());
        std::exit(2);
    }
    return p;
}

class Desk {
public:
    Desk()
        : library_(load(RCW_BENCH_LIBRARY_FILE)), reader_(load(RCW_READER_DRIVER_FILE)),
          service_(load(RCW_CARD_SERVICE_FILE)), desalgo_(load(RCW_BENCH_DESALGO_FILE)) {
#define RCW_FIND_(conv, name, params) name = reinterpret_cast<name##_fn>(find(library_, #name));
        RCWCLIENT_EXPORTS(RCW_FIND_)
#undef RCW_FIND_
    }
    ~Desk() {
        for (void *h : {desalgo_, service_, reader_, library_}) rcw::os::release_library(h);
    }
    Desk(const Desk &) = delete;
    Desk &operator=(const Desk &) = delete;

#define RCW_FIELD_(conv, name, params) name##_fn name;
    RCWCLIENT_EXPORTS(RCW_FIELD_)
#undef RCW_FIELD_

    // A backend entry point of the given type, called directly.
    template <class Fn> Fn reader(const char *name) const { return reinterpret_cast<Fn>(find(reader_, name)); }
    template <class Fn> Fn service(const char *name) const { return reinterpret_cast<Fn>(find(service_, name)); }
    decltype(&TrippleDES) des() const { return reinterpret_cast<decltype(&TrippleDES)>(find(desalgo_, "TrippleDES")); }

private:
    static void *load(const char *file) {
        return must(rcw::os::load_library(scenario_file(file).c_str()), scenario_file(file));
    }
    static void *find(void *library, const char *name) {
        return must(rcw::os::find_symbol(library, name), name);
    }
    void *library_, *reader_, *service_, *desalgo_;
};

using W = rcw_word;
using Words3 = int(RCW_STDCALL *)(W, W, W);
using Words4 = int(RCW_STDCALL *)(W, W, W, W);
using Text = int(RCW_STDCALL *)(char *);
using Record = int(RCW_STDCALL *)(const char *, const char *, W, W, W, W, char *);
using Info = int(RCW_STDCALL *)(W, W, W, W, char *);
using Stripe = int(RCW_STDCALL *)(W, char *, unsigned char *, char *, unsigned char *);
using Env = int(RCW_STDCALL *)(char *, char *, char *, char *, int *, W);

const char bind_key[] = "qwmvxtrpodnsk!!!";

// One kind of export: a call through the library, and the backend calls it
// makes, made directly. Each runs `n` times.
class Kinds {
public:
    explicit Kinds(const Desk &desk)
        : d(desk), read4428(d.reader<Words3>("IC_Read_4428")), write4428(d.reader<Words3>("IC_Write_4428")),
          error_text(d.reader<Text>("IC_GetErrorMessage")), input_key(d.reader<Words4>("EXTDEV_KeyBoard_InputKey")),
          card_no(d.service<Record>("SSSE_GetRCWCardnoExtend")), ic_info(d.service<Info>("SSSE_ICGetInfo")),
          magcard(d.service<Stripe>("SSSE_MagcardRead")), env(d.service<Env>("HNQ_GetEnvInf")), des(d.des()) {}

    // Plain forwarding with folding: a memory-card read that succeeds.
    int forwarding_library() { return d.rcw_readopencard4428_local(1, 2, 3, 0, msg); }
    int forwarding_direct() { return read4428(1, 2, 3); }

    // Direct form: a memory-card write that fails, the driver's text into msg.
    int direct_form_library() { return d.rcw_writeopencard4428_local(1, 2, 3, 0, msg); }
    int direct_form_direct() {
        int r = write4428(1, 2, 3);
        error_text(msg);
        return r;
    }

    // Appending form: a card-number query that fails, into an empty msg.
    int appending_library() {
        msg[0] = '\0';
        return d.rcw_readopencardno_local("3501", "0101", 3, 4, 5, 6, msg);
    }
    int appending_direct() {
        msg[0] = '\0';
        int r = card_no("3501", "0101", 3, 4, 5, 6, msg);
        error_text(scratch);
        return r;
    }

    // Replacing form: an IC information query that fails, msg blank-led.
    int replacing_library() {
        msg[0] = ' ';
        return d.RCW_ICGetInfo(1, 2, 3, 4, msg);
    }
    int replacing_direct() {
        msg[0] = ' ';
        int r = ic_info(1, 2, 3, 4, msg);
        error_text(scratch);
        return r;
    }

    // Peripheral code table: the keyboard times out.
    int code_table_library() { return d.rcw_KeyBoard_InputKey(1, 2, 3, 4, msg); }
    int code_table_direct() { return input_key(1, 2, 3, 4); }

    // Stripe number: a bank card on track 2.
    int stripe_library() { return d.rcw_MagicBankCard_ReadNo(20, number, msg); }
    int stripe_direct() { return magcard(20, track2, &byte2, track3, &byte3); }

    // Binding information: two fields of two blocks each, real triple DES.
    int binding_library() { return d.rcw_GetBindInfo(text1, text2, &value, 0); }
    int binding_direct() {
        int r = env(area1, area2, area3, area4, &value, 0);
        for (int block = 0; block < 2; ++block) {
            des(reinterpret_cast<unsigned char *>(area2 + 8 * block), bind_key,
                reinterpret_cast<unsigned char *>(text1 + 8 * block), DESALGO_DECRYPT);
            des(reinterpret_cast<unsigned char *>(area4 + 8 * block), bind_key,
                reinterpret_cast<unsigned char *>(text2 + 8 * block), DESALGO_DECRYPT);
        }
        return r;
    }

private:
    const Desk &d;
    Words3 read4428, write4428;
    Text error_text;
    Words4 input_key;
    Record card_no;
    Info ic_info;
    Stripe magcard;
    Env env;
    decltype(&TrippleDES) des;

    char msg[1024] = {}, scratch[500] = {}, number[128] = {}, track2[100] = {}, track3[128] = {};
    unsigned char byte2 = 0, byte3 = 0;
    char area1[32] = {}, area2[48] = {}, area3[32] = {}, area4[32] = {}, text1[64] = {}, text2[64] = {};
    int value = 0;
};

struct Kind {
    const char *name;
    int (Kinds::*library)();
    int (Kinds::*direct)();
};

inline const Kind kinds[] = {
    {"forwarding", &Kinds::forwarding_library, &Kinds::forwarding_direct},
    {"direct_form", &Kinds::direct_form_library, &Kinds::direct_form_direct},
    {"appending_form", &Kinds::appending_library, &Kinds::appending_direct},
    {"replacing_form", &Kinds::replacing_library, &Kinds::replacing_direct},
    {"code_table", &Kinds::code_table_library, &Kinds::code_table_direct},
    {"stripe_number", &Kinds::stripe_library, &Kinds::stripe_direct},
    {"binding_info", &Kinds::binding_library, &Kinds::binding_direct},
};

}  // namespace bench
