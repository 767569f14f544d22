// Loading and unloading the library over and over: every cycle binds afresh,
// closes the reader once if it bound, releases every backend it loaded and
// leaves the process as many thread-local storage slots as it found.
// Leaks show under the sanitizer build (LeakSanitizer runs at exit).
#include <algorithm>
#include <string>
#include <vector>

#include "../fakes/recorder.h"
#include "host.h"

namespace {

using Events = std::vector<std::string>;

constexpr int cycles = 1000;

struct Cycle {
    std::string rig;
    bool bound;
    Events loaded_and_released;  // one cycle's events
    const char *box;             // the binding failure shown each cycle, or null
    const char *unloadable;      // or the backend file each cycle cannot load
};

class LoadCycles : public testing::TestWithParam<Cycle> {};

// Windows unloads what a library frees during its own unload only after it,
// in the loader's order: there the two unloads at teardown compare as a set.
Events teardown_order(Events events) {
    if (host::windows && events.size() > 2) std::sort(events.begin() + 2, events.end());
    return events;
}

int count_lines(const std::string &text, const std::string &line) {
    int n = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size())) ++n;
    return n;
}

}  // namespace

TEST_P(LoadCycles, EachCycleBindsClosesOnceAndReleasesEverything) {
    const Cycle &want = GetParam();
    int closes = 0, bound = 0;
    // The binding failure is told on standard error only where the load
    // itself succeeds.
    const bool shown_on_stderr = !host::failed_binding_fails_load;
    int slots_after_first = 0;
    if (shown_on_stderr) testing::internal::CaptureStderr();
    for (int i = 0; i < cycles; ++i) {
        fake::reset();
        host::Library lib(want.rig);
        // Where a failed binding fails the host's load, there is nothing to call.
        bool refused = host::failed_binding_fails_load && !want.bound;
        ASSERT_EQ(lib.loaded(), !refused) << "cycle " << i;
        if (!refused) {
            // A bound library tests the port; an unbound one refuses before.
            host::Buffer msg;
            ASSERT_EQ(RCW(lib, rcw_opendevice)(0, 11, 0, "35", 0, msg), -1);
            if (msg.head(16) == host::expected("MSG_BAD_PORT")) ++bound;
        }
        lib.unload();
        closes += static_cast<int>(fake::calls_to("IC_Close").size());
        ASSERT_EQ(fake::calls().size(), fake::calls_to("IC_Close").size()) << "cycle " << i;
        ASSERT_EQ(teardown_order(fake::events()), teardown_order(want.loaded_and_released)) << "cycle " << i;
        // What the first load sets up once may stay; later cycles take nothing.
        if (i == 0) slots_after_first = host::free_thread_slots();
    }
    EXPECT_EQ(host::free_thread_slots(), slots_after_first);
    std::string shown = shown_on_stderr ? testing::internal::GetCapturedStderr() : "";
    EXPECT_EQ(bound, want.bound ? cycles : 0);
    EXPECT_EQ(closes, want.bound ? cycles : 0);
    if (!shown_on_stderr) return;
    // Exactly one line each cycle, or none.
    EXPECT_EQ(count_lines(shown, "\n"), want.box != nullptr || want.unloadable != nullptr ? cycles : 0);
    if (want.box != nullptr)
        EXPECT_EQ(count_lines(shown, "rcwclient: " + host::expected_utf8(want.box) + "\n"), cycles);
    if (want.unloadable != nullptr)
        EXPECT_EQ(count_lines(shown, std::string("rcwclient: ") + want.unloadable + ": "), cycles);
}

INSTANTIATE_TEST_SUITE_P(
    Rigs, LoadCycles,
    testing::Values(
        Cycle{"ok", true, {"load hnqiccard", "load kvinterface", "unload hnqiccard", "unload kvinterface"}, nullptr,
              nullptr},
        Cycle{"no_service", false, {"load hnqiccard", "unload hnqiccard"}, nullptr, RCW_CARD_SERVICE_FILE},
        Cycle{"no_reader", false, {}, nullptr, RCW_READER_DRIVER_FILE},
        Cycle{"reader_without_IC_Open", false, {"load hnqiccard", "unload hnqiccard"},
              "MSG_READER_LIB_LOAD_FAILED", nullptr},
        Cycle{"service_without_stGetPSAMID", false,
              {"load hnqiccard", "load kvinterface", "unload hnqiccard", "unload kvinterface"},
              "MSG_SERVICE_LIB_LOAD_FAILED", nullptr},
        Cycle{"real_desalgo", true, {"load hnqiccard", "load kvinterface", "unload hnqiccard", "unload kvinterface"},
              nullptr, nullptr}),
    [](const testing::TestParamInfo<Cycle> &info) { return info.param.rig; });
