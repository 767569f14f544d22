// Instructions per call, counted by callgrind: for each kind, the calls
// through the library and the direct ones run in their own counted window,
// one dump each, named after the kind. Run it under
//   valgrind --tool=callgrind --collect-atstart=no ./rcw_instructions
// (bench/instructions.sh does, and prints the table).
#include <valgrind/callgrind.h>

#include <cstdio>
#include <string>

#include "desk.h"

namespace {

constexpr int rounds = 10000;

void count(bench::Kinds &calls, int (bench::Kinds::*call)(), const std::string &label) {
    for (int i = 0; i < 100; ++i) (calls.*call)();  // every lazy binding resolved first
    CALLGRIND_ZERO_STATS;
    CALLGRIND_START_INSTRUMENTATION;
    CALLGRIND_TOGGLE_COLLECT;
    for (int i = 0; i < rounds; ++i) (calls.*call)();
    CALLGRIND_TOGGLE_COLLECT;
    CALLGRIND_DUMP_STATS_AT(label.c_str());
}

}  // namespace

int main() {
    bench::Desk desk;
    bench::Kinds calls(desk);
    std::printf("rounds %d\n", rounds);
    for (const bench::Kind &kind : bench::kinds) {
        count(calls, kind.library, std::string("library ") + kind.name);
        count(calls, kind.direct, std::string("direct ") + kind.name);
    }
}
