// What a call costs through the library against the same backend calls made
// directly, for one export of each kind, and what loading and binding costs
// against loading the two backends alone. Ends with the ratios.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "desk.h"

namespace {

void through_library(benchmark::State &state, const bench::Kind &kind) {
    bench::Desk desk;
    bench::Kinds calls(desk);
    for (auto _ : state) benchmark::DoNotOptimize((calls.*kind.library)());
    state.SetItemsProcessed(state.iterations());
}

void direct(benchmark::State &state, const bench::Kind &kind) {
    bench::Desk desk;
    bench::Kinds calls(desk);
    for (auto _ : state) benchmark::DoNotOptimize((calls.*kind.direct)());
    state.SetItemsProcessed(state.iterations());
}

// Nothing of the desk stays loaded between these, so each round loads anew.
void load_and_bind(benchmark::State &state) {
    const std::string file = bench::scenario_file(RCW_BENCH_LIBRARY_FILE);
    for (auto _ : state) rcw::os::release_library(bench::must(rcw::os::load_library(file.c_str()), file));
}

// Loads the files and releases them again, in reverse order.
void load_files(benchmark::State &state, std::vector<const char *> files) {
    std::vector<std::string> paths;
    for (const char *file : files) paths.push_back(bench::scenario_file(file));
    std::vector<void *> loaded(paths.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < paths.size(); ++i)
            loaded[i] = bench::must(rcw::os::load_library(paths[i].c_str()), paths[i]);
        for (std::size_t i = paths.size(); i-- > 0;) rcw::os::release_library(loaded[i]);
    }
}

// The console report, then each library run against its direct one.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        // A single run's CPU time, or the median of repetitions.
        for (const Run &run : runs)
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "median")
                times_[run.run_name.str()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-22s %12s %12s %8s\n", "kind", "library cpu ns", "direct cpu ns", "ratio");
        for (const bench::Kind &kind : bench::kinds) ratio(kind.name, std::string("library/") + kind.name,
                                                           std::string("direct/") + kind.name);
        ratio("load_and_bind", "load_and_bind", "load_backends_alone");
        ratio("  against + DesAlgo", "load_and_bind", "load_backends_and_desalgo");
    }

private:
    void ratio(const std::string &label, const std::string &mine, const std::string &base) {
        auto m = times_.find(mine), b = times_.find(base);
        if (m == times_.end() || b == times_.end()) return;
        std::printf("%-22s %12.1f %12.1f %8.2f\n", label.c_str(), m->second, b->second, m->second / b->second);
    }
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char **argv) {
    for (const bench::Kind &kind : bench::kinds) {
        benchmark::RegisterBenchmark((std::string("library/") + kind.name).c_str(), through_library, kind);
        benchmark::RegisterBenchmark((std::string("direct/") + kind.name).c_str(), direct, kind);
    }
    benchmark::RegisterBenchmark("load_and_bind", load_and_bind)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("load_backends_alone", load_files,
                                 std::vector<const char *>{RCW_READER_DRIVER_FILE, RCW_CARD_SERVICE_FILE})
        ->Unit(benchmark::kMicrosecond);
    // What the library loads besides itself: the backends and DesAlgo.
    benchmark::RegisterBenchmark("load_backends_and_desalgo", load_files,
                                 std::vector<const char *>{RCW_BENCH_DESALGO_FILE, RCW_READER_DRIVER_FILE,
                                                           RCW_CARD_SERVICE_FILE})
        ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
}
