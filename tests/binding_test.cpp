// Binding the two backends when the library is loaded, and releasing them
// when it is unloaded.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "../fakes/recorder.h"
#include "host.h"

using fake::events;
using Events = std::vector<std::string>;

namespace {

struct Load {
    std::string rig;
    Events loaded_and_released;  // what the library did with the fakes
    std::string box;             // the error text shown, empty for none
    bool bound;
    unsigned long load_error = 0;
    // The backend file that cannot be loaded at all, and what the loader's
    // reason says (Linux): the one line shown then.
    const char *unloadable = nullptr;
    const char *reason = nullptr;
};

class BindingTest : public ::testing::TestWithParam<Load> {};

// Loads the library in a rig and reports what binding did; the library
// is unloaded again before the events are read.
Load load_in(const std::string &rig) {
    fake::reset();
    testing::internal::CaptureStderr();
    host::Library lib(rig);
    std::string shown = testing::internal::GetCapturedStderr();
    // A bound library tests the port; an unbound one stops before.
    host::Buffer msg;
    bool bound = lib.loaded() && RCW(lib, rcw_opendevice)(0, 11, 0, "35", 0, msg) == -1 &&
                 msg.head(16) == host::expected("MSG_BAD_PORT");
    unsigned long load_error = lib.load_error();
    lib.unload();
    return {rig, events(), shown, bound, load_error};
}

// Windows unloads what a library frees during its own unload only after it,
// in the loader's order: there the two unloads at teardown compare as a set.
Events teardown_order(Events events) {
    if (host::windows && events.size() > 2) std::sort(events.begin() + 2, events.end());
    return events;
}

// The error line shows the text in UTF-8; a run where the system has no code
// page 936 converter (RCW_TEST_NO_CONVERTER set) must see the raw bytes.
std::string box_line(const std::string &id) {
    std::string text = std::getenv("RCW_TEST_NO_CONVERTER") != nullptr ? host::expected(id).c_str()
                                                                       : host::expected_utf8(id);
    return "rcwclient: " + text + "\n";
}

}  // namespace

TEST_P(BindingTest, BindsAllOrNothing) {
    const Load &want = GetParam();
    Load got = load_in(want.rig);
    if (want.bound)
        EXPECT_EQ(teardown_order(got.loaded_and_released), teardown_order(want.loaded_and_released));
    else
        EXPECT_EQ(got.loaded_and_released, want.loaded_and_released);
    EXPECT_EQ(got.bound, want.bound);
    if (host::failed_binding_fails_load) {
        // The host's load fails instead; the box is not on standard error there.
        EXPECT_EQ(got.load_error, want.bound ? 0 : host::dll_init_failed);
    } else if (want.unloadable != nullptr) {
        // One line: the file, then the loader's own reason.
        const std::string prefix = std::string("rcwclient: ") + want.unloadable + ": ";
        EXPECT_EQ(got.box.rfind(prefix, 0), 0u) << got.box;
        EXPECT_NE(got.box.find(want.reason, prefix.size()), std::string::npos) << got.box;
        EXPECT_EQ(std::count(got.box.begin(), got.box.end(), '\n'), 1) << got.box;
        EXPECT_EQ(got.box.back(), '\n');
    } else {
        EXPECT_EQ(got.box, want.box.empty() ? "" : box_line(want.box));
    }
}

const Events loaded_both = {"load hnqiccard", "load kvinterface", "unload hnqiccard", "unload kvinterface"};
// The C library's loader texts.
const char not_found[] = "cannot open shared object file";
const char not_a_library[] = "invalid ELF header";

INSTANTIATE_TEST_SUITE_P(
    Rigs, BindingTest,
    testing::Values(
        Load{"ok", loaded_both, "", true},
        Load{"service_without_stGetCardNoAuthInfo", loaded_both, "", true},
        Load{"no_backends", {}, "", false, 0, RCW_READER_DRIVER_FILE, not_found},
        Load{"no_reader", {}, "", false, 0, RCW_READER_DRIVER_FILE, not_found},
        Load{"no_service", {"load hnqiccard", "unload hnqiccard"}, "", false, 0, RCW_CARD_SERVICE_FILE, not_found},
        Load{"reader_not_a_library", {}, "", false, 0, RCW_READER_DRIVER_FILE, not_a_library},
        Load{"reader_without_IC_InitICCardSpec", {"load hnqiccard", "unload hnqiccard"},
             "MSG_READER_LIB_LOAD_FAILED", false},
        Load{"reader_without_CPU_CardReset", {"load hnqiccard", "unload hnqiccard"},
             "MSG_READER_LIB_LOAD_FAILED", false},
        Load{"reader_without_IC_GetDeviceSerial", {"load hnqiccard", "unload hnqiccard"},
             "MSG_READER_LIB_LOAD_FAILED", false},
        Load{"reader_without_IC_Open", {"load hnqiccard", "unload hnqiccard"},
             "MSG_READER_LIB_LOAD_FAILED", false},
        Load{"service_without_stGetPSAMID", loaded_both, "MSG_SERVICE_LIB_LOAD_FAILED", false},
        Load{"service_without_HNQ_GetEnvInf", loaded_both, "MSG_SERVICE_LIB_LOAD_FAILED", false}),
    [](const testing::TestParamInfo<Load> &info) { return info.param.rig; });

TEST(Teardown, ClosesTheReaderOnceMoreAtUnload) {
    for (bool closed_by_host : {false, true}) {
        fake::reset();
        {
            host::Library lib("ok");
            fake::script("IC_Close", {1, {}, {}});
            char info[64] = {}, msg[64] = {};
            if (closed_by_host) ASSERT_EQ(RCW(lib, rcw_closedevice)(info, msg), 0);
            EXPECT_EQ(fake::calls_to("IC_Close").size(), closed_by_host ? 1u : 0u);
        }
        auto all = fake::calls();
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.back().entry, "IC_Close");
        EXPECT_EQ(fake::calls_to("IC_Close").size(), closed_by_host ? 2u : 1u);
        // IC_Close comes before the reader driver is released (on Windows the
        // loader unloads it only after the library's own unload).
        if (!host::windows) EXPECT_EQ(events().at(2), "unload hnqiccard");
        EXPECT_EQ(events().size(), 4u);
    }
}

TEST(Teardown, AfterAFailedBindingCallsNothing) {
    for (const char *rig : {"service_without_stGetPSAMID", "no_service", "reader_without_IC_Open"}) {
        fake::reset();
        { host::Library lib(rig); }
        EXPECT_TRUE(fake::calls().empty()) << rig;
    }
}

TEST(Unbound, EveryTestedExportReportsNotLoadedAndCallsNothing) {
    if (host::failed_binding_fails_load) GTEST_SKIP() << "an unbound library is never loaded here";
    fake::reset();
    host::Library lib("no_service");
    host::Buffer msg("abcdef");
    EXPECT_EQ(RCW(lib, rcw_opendevice)(0, 99, 99, nullptr, 0, msg), -1);
    EXPECT_EQ(msg.head(49), host::expected("MSG_NOT_LOADED"));
    EXPECT_TRUE(msg.untouched_from(49));
    host::Buffer info, msg2;
    EXPECT_EQ(RCW(lib, rcw_closedevice)(info, msg2), -1);
    EXPECT_EQ(msg2.head(49), host::expected("MSG_NOT_LOADED"));
    EXPECT_TRUE(info.untouched_from(0));
    EXPECT_TRUE(fake::calls().empty());
}
