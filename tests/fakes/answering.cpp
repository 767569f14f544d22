// The answering fake backends' one implementation (see answers.h). It keeps
// no state shared between threads: only each thread's last error text, which
// IC_GetErrorMessage gives back, as a driver that keeps it per thread would.
// Built with fake=answering, so recorder.h declares answering::dispatch.
#include <cstring>
#include <string>
#include <vector>

#include "answers.h"
#include "recorder.h"

namespace answering {
namespace {

thread_local std::string last_text;

void put(rcw_word where, const std::string &text) {
    std::memcpy(reinterpret_cast<char *>(where), text.c_str(), text.size() + 1);
}

}  // namespace

void event(const char *) {}

int dispatch(const char *entry_name, std::initializer_list<rcw_word> list) {
    const std::vector<rcw_word> args(list);
    const std::string entry(entry_name);
    if (entry == "IC_GetErrorMessage") {
        put(args[0], last_text);
        return 1;
    }
    const std::uint64_t h = answers::key(entry, args);
    const answers::Answer a = answers::answer(h);
    last_text = a.driver_text;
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
