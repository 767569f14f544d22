// `rcwcli demo`: the desk sequence a registration or cashier desk runs, as a
// readable transcript.
#include "demo.h"

#include <cstdio>
#include <ctime>
#include <functional>
#include <sstream>

#include "rcwclient.h"
#include "loaded_library.h"

namespace rcwcli {

using rcwcalls::from_desk;

namespace {

// An export the library lacks ends its step.
struct Missing {
    std::string name;
};

template <class Fn> Fn look_up(const LoadedLibrary &library, const char *name) {
    void *address = library.address(name);
    if (address == nullptr) throw Missing{name};
    return reinterpret_cast<Fn>(address);
}

#define EXPORT(library, name) look_up<name##_fn>(library, #name)

const char REGION[] = "350102";
const char BRANCH[] = "0001";

std::string utf8(const char *cp936) {
    bool ok = false;
    std::string text = from_desk(cp936, ok);
    return ok ? text : "(not code page 936 text)";
}

std::string yuan(int fen) {
    char text[32];
    std::snprintf(text, sizeof text, "%s%d.%02d", fen < 0 ? "-" : "", std::abs(fen) / 100, std::abs(fen) % 100);
    return text;
}

struct Step {
    bool ok = false;
    std::string shown;  // what came back, or why it failed
};

Step failed(int result, const char *msg) {
    return {false, "returned " + std::to_string(result) + (msg != nullptr ? ": " + utf8(msg) : std::string())};
}

class Transcript {
public:
    explicit Transcript(std::ostream &out) : out_(out) {}
    bool step(const std::string &title, const std::function<Step()> &body) {
        Step s;
        try {
            s = body();
        } catch (const Missing &m) {
            s = {false, "the library does not export " + m.name};
        }
        ++steps_;
        if (s.ok) ++passed_;
        char number[16];
        std::snprintf(number, sizeof number, "%2d ", steps_);
        out_ << number << title << " ... " << (s.ok ? "" : "FAILED, ") << s.shown << "\n";
        return s.ok;
    }
    int finish() {
        out_ << "demo: " << steps_ << " steps, " << passed_ << " succeeded";
        if (passed_ != steps_) out_ << ", " << steps_ - passed_ << " failed";
        out_ << "\n";
        return passed_ == steps_ ? 0 : 1;
    }

private:
    std::ostream &out_;
    int steps_ = 0, passed_ = 0;
};

std::string now_text() {
    std::time_t now = std::time(nullptr);
    char text[16] = {};
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", std::localtime(&now));
    return text;
}

}  // namespace

int demo(const LoadedLibrary &library, std::ostream &out) {
    out << "Desk demo against " << library.backends() << "\n";
    Transcript t(out);
    char msg[1024];
    auto clear = [&] { std::fill(std::begin(msg), std::end(msg), '\0'); };

    bool open = t.step(std::string("open the reader on port 1, baud-rate index 2, region ") + REGION, [&] {
        clear();
        int r = EXPORT(library, rcw_opendevice)(0, 1, 2, REGION, 0, msg);
        return r == 0 ? Step{true, "ok"} : failed(r, msg);
    });
    if (!open) return t.finish();

    t.step("card number", [&] {
        clear();
        char number[64] = {}, region[16] = {};
        int r = EXPORT(library, rcw_readopencardno_local)(REGION, BRANCH, rcw_word(number), sizeof number,
                                                          rcw_word(region), sizeof region, msg);
        if (r != 0) return failed(r, msg);
        return Step{true, utf8(number) + " (issued in region " + utf8(region) + ")"};
    });

    t.step("holder record", [&] {
        clear();
        char name[32] = {}, sex[8] = {}, nation[32] = {}, birth[16] = {}, id[32] = {}, address[128] = {},
             phone[32] = {};
        int r = EXPORT(library, rcw_readopencardinfo_local)(
            REGION, BRANCH, rcw_word(name), sizeof name, rcw_word(sex), sizeof sex, rcw_word(nation), sizeof nation,
            rcw_word(birth), sizeof birth, rcw_word(id), sizeof id, rcw_word(address), sizeof address,
            rcw_word(phone), sizeof phone, msg);
        if (r != 0) return failed(r, msg);
        return Step{true, utf8(name) + ", " + utf8(sex) + ", " + utf8(nation) + ", born " + utf8(birth) +
                              ", identity number " + utf8(id) + ", " + utf8(address) + ", phone " + utf8(phone)};
    });

    t.step("bank-card number from the stripe", [&] {
        clear();
        char number[128] = {};
        int r = EXPORT(library, rcw_MagicBankCard_ReadNo)(20, number, msg);
        return r == 0 ? Step{true, utf8(number)} : failed(r, msg);
    });

    t.step("binding information", [&] {
        char bank_card[64] = {}, phone[64] = {};
        int status = 0;
        int r = EXPORT(library, rcw_GetBindInfo)(bank_card, phone, &status, 0);
        if (r != 0) return failed(r, nullptr);
        return Step{true, "bank card " + utf8(bank_card) + ", phone " + utf8(phone) + ", status " +
                              std::to_string(status)};
    });

    t.step("PSAM identifier", [&] {
        clear();
        char id[64] = {};
        int r = EXPORT(library, rcw_getpsamid)(rcw_word(id), sizeof id, 0, msg);
        return r == 0 ? Step{true, utf8(id)} : failed(r, msg);
    });

    int balance = 0;
    t.step("account information", [&] {
        clear();
        char account[64] = {};
        int entries = 0;
        int r = EXPORT(library, RCW_ICGetInfo)(rcw_word(account), sizeof account, rcw_word(&balance),
                                               rcw_word(&entries), msg);
        if (r != 0) return failed(r, msg);
        return Step{true, "account " + utf8(account) + ", balance " + yuan(balance) + ", " +
                              std::to_string(entries) + " log entries"};
    });

    const int amount = 1250;
    t.step("purchase of " + yuan(amount) + " at terminal T0002", [&] {
        clear();
        char serial[16] = {}, check[16] = {};
        int after = 0;
        std::string when = now_text();
        int r = EXPORT(library, RCW_ICPurchase)(amount, rcw_word("T0002"), rcw_word(when.c_str()),
                                                rcw_word("123456"), rcw_word(&after), rcw_word(serial), sizeof serial,
                                                rcw_word(check), sizeof check, 0, 0, msg);
        if (r != 0) return failed(r, msg);
        return Step{true, "serial " + utf8(serial) + ", check value " + utf8(check) + ", balance " + yuan(after)};
    });

    t.step("transaction log", [&] {
        clear();
        char log[4096] = {};
        int entries = 0;
        int r = EXPORT(library, RCW_ICTransLog)(rcw_word(log), sizeof log, rcw_word(&entries), msg);
        if (r != 0) return failed(r, msg);
        std::string shown = std::to_string(entries) + " entries";
        std::istringstream lines(utf8(log));
        for (std::string line; std::getline(lines, line);) shown += "\n      " + line;
        return Step{true, shown};
    });

    t.step("close the reader", [&] {
        clear();
        char info[512] = {};
        int r = EXPORT(library, rcw_closedevice)(info, msg);
        return r == 0 ? Step{true, std::string("ok") + (info[0] ? ": " + utf8(info) : "")} : failed(r, msg);
    });
    return t.finish();
}

}  // namespace rcwcli
