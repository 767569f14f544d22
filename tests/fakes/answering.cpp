// The answering fake backends' one implementation (see answers.h). It keeps
// no state shared between threads: only each thread's last error text, which
// IC_GetErrorMessage gives back, as a driver that keeps it per thread would.
// Built with fake=answering, so recorder.h declares answering::dispatch.
//
// The texts are kept in slots claimed by thread identity, not in thread-local
// storage: this library is loaded and unloaded with the backends, and on
// Windows a thread-local object with a destructor makes the statically linked
// thread runtime pin the library at each thread's first call and release it
// from that thread's exit, inside the loader; runs hung there.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <pthread.h>
#endif

#include "answers.h"
#include "recorder.h"

namespace answering {
namespace {

using ThreadIdentity = std::uintptr_t;

ThreadIdentity this_thread() {
#if defined(_WIN32)
    return GetCurrentThreadId();
#else
    return reinterpret_cast<ThreadIdentity>(pthread_self());
#endif
}

struct LastText {
    std::atomic<ThreadIdentity> owner{0};
    char text[500];
};

// More than the threads any test runs at once; a thread that ended leaves its
// slot to the next one of the same identity.
LastText last_texts[64];

char *last_text() {
    const ThreadIdentity self = this_thread();
    for (LastText &slot : last_texts)
        if (slot.owner.load() == self) return slot.text;
    for (LastText &slot : last_texts) {
        ThreadIdentity free = 0;
        if (slot.owner.compare_exchange_strong(free, self)) {
            slot.text[0] = '\0';
            return slot.text;
        }
    }
    std::fprintf(stderr, "answering fakes: more threads than slots\n");
    std::abort();
}

void put(rcw_word where, const std::string &text) {
    std::memcpy(reinterpret_cast<char *>(where), text.c_str(), text.size() + 1);
}

}  // namespace

void event(const char *) {}

int dispatch(const char *entry_name, std::initializer_list<rcw_word> list) {
    const std::vector<rcw_word> args(list);
    const std::string entry(entry_name);
    if (entry == "IC_GetErrorMessage") {
        put(args[0], last_text());
        return 1;
    }
    const std::uint64_t h = answers::key(entry, args);
    const answers::Answer a = answers::answer(h);
    std::memcpy(last_text(), a.driver_text.c_str(), a.driver_text.size() + 1);
    const std::size_t msg = answers::shape(entry).find('m');
    if (msg != std::string::npos && a.writes_text) put(args[msg], a.service_text);
    if (entry == "SSSE_MagcardRead") {
        const answers::Stripe s = answers::stripe(h);
        put(args[1], s.track2);
        *reinterpret_cast<unsigned char *>(args[2]) = s.byte2;
        put(args[3], s.track3);
        *reinterpret_cast<unsigned char *>(args[4]) = s.byte3;
    }
    if (entry == "HNQ_GetEnvInf") {
        const answers::Binding b = answers::binding(h);
        put(args[0], b.area1);
        put(args[1], b.field1);
        put(args[2], b.area3);
        put(args[3], b.field2);
        *reinterpret_cast<int *>(args[4]) = b.value;
    }
    return a.result;
}

}  // namespace answering
