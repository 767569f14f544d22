// What the desk recorder adds to a backend call: the same two entry points
// called on the simulated backends directly, and through the spies in front
// of them (SPY_BENCH_FOLDER names which folder is loaded; the recorder's own
// settings come from the environment, see bench/spy_bench.sh).
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "backends/entry_points.h"

namespace {

rcw::ReaderDriverApi reader{};
rcw::CardServiceApi service{};

void *must(void *p, const std::string &what) {
    if (p == nullptr) {
        std::fprintf(stderr, "spy_bench: %s: %s\n", what.c_str(), dlerror());
        std::exit(1);
    }
    return p;
}

void load(const std::string &folder) {
    void *r = must(dlopen((folder + "/" RCW_READER_DRIVER_FILE).c_str(), RTLD_NOW | RTLD_LOCAL), folder);
    void *s = must(dlopen((folder + "/" RCW_CARD_SERVICE_FILE).c_str(), RTLD_NOW | RTLD_LOCAL), folder);
    reader.IC_InitICCard = reinterpret_cast<decltype(reader.IC_InitICCard)>(must(dlsym(r, "IC_InitICCard"), "IC_InitICCard"));
    reader.IC_Open = reinterpret_cast<decltype(reader.IC_Open)>(must(dlsym(r, "IC_Open"), "IC_Open"));
    reader.IC_GetDeviceSerial =
        reinterpret_cast<decltype(reader.IC_GetDeviceSerial)>(must(dlsym(r, "IC_GetDeviceSerial"), "IC_GetDeviceSerial"));
    service.SSSE_GetRCWCardnoExtend = reinterpret_cast<decltype(service.SSSE_GetRCWCardnoExtend)>(
        must(dlsym(s, "SSSE_GetRCWCardnoExtend"), "SSSE_GetRCWCardnoExtend"));
    if (reader.IC_InitICCard("350102", "3C9A17E05B42D8F6") == 0 || reader.IC_Open() == 0) {
        std::fprintf(stderr, "spy_bench: the simulated reader did not open\n");
        std::exit(1);
    }
}

// An entry point without words: the recorder's fixed cost.
void no_words(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(reader.IC_GetDeviceSerial());
    state.SetItemsProcessed(state.iterations());
}

// A record query: two input texts, two output buffers, a message buffer.
void record_query(benchmark::State &state) {
    char number[64], region[16], msg[512];
    for (auto _ : state) {
        msg[0] = number[0] = region[0] = '\0';
        benchmark::DoNotOptimize(service.SSSE_GetRCWCardnoExtend("350102", "0001", rcw_word(number), sizeof number,
                                                                 rcw_word(region), sizeof region, msg));
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(no_words);
BENCHMARK(record_query);

}  // namespace

int main(int argc, char **argv) {
    const char *folder = std::getenv("SPY_BENCH_FOLDER");
    load(folder != nullptr ? folder : RCW_SIM_FOLDER);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
