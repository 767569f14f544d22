// Eight threads of a host calling through the spies: every call is logged
// once, on a line of its own, and answered as without the spy.
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/os.h"
#include "rcwclient.h"

namespace {

const std::string sim = RCW_SIM_FOLDER, spies = RCW_SPY_FOLDER;

int calls_per_thread() {
    const char *n = std::getenv("RCW_CALLS_PER_THREAD");
    return n != nullptr ? std::atoi(n) : 200;
}

TEST(SpyThreads, EveryCallLoggedOnceOnAWholeLine) {
    const std::string log = "spy-threads.jsonl";
    std::remove(log.c_str());
    rcw::os::set_environment("RCW_SPY_READER", sim + "/" RCW_READER_DRIVER_FILE);
    rcw::os::set_environment("RCW_SPY_SERVICE", sim + "/" RCW_CARD_SERVICE_FILE);
    rcw::os::set_environment("RCW_SPY_ROLES", sim + "/roles.json");  // longer lines, with the answers
    rcw::os::set_environment("RCW_SPY_LOG", log);

    // As rcwcli does: the spies first, by path; the library then binds them.
    void *reader = rcw::os::load_library((spies + "/" RCW_READER_DRIVER_FILE).c_str());
    void *service = rcw::os::load_library((spies + "/" RCW_CARD_SERVICE_FILE).c_str());
    void *library = rcw::os::load_library(RCW_LIBRARY);
    ASSERT_TRUE(reader && service && library);
    auto open = reinterpret_cast<rcw_opendevice_fn>(rcw::os::find_symbol(library, "rcw_opendevice"));
    auto psam = reinterpret_cast<rcw_getpsamid_fn>(rcw::os::find_symbol(library, "rcw_getpsamid"));
    char msg[1024] = {};
    ASSERT_EQ(open(0, 1, 2, "350102", 0, msg), 0) << msg;

    const int threads = 8, calls = calls_per_thread();
    std::vector<int> wrong(threads, 0);
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
            for (int i = 0; i < calls; ++i) {
                char id[64] = {}, text[1024] = {};
                int r = psam(rcw_word(id), sizeof id, 0, text);
                if (r != 0 || std::strcmp(id, "350100A0000000000017") != 0) ++wrong[t];
            }
        });
    for (std::thread &t : running) t.join();
    rcw::os::release_library(library);
    rcw::os::release_library(service);
    rcw::os::release_library(reader);
    for (int t = 0; t < threads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;

    std::ifstream in(log);
    std::set<long long> sequence;
    std::map<long long, int> per_thread;
    int lines = 0, psam_calls = 0;
    for (std::string line; std::getline(in, line);) {
        ++lines;
        nlohmann::json call = nlohmann::json::parse(line, nullptr, false);
        ASSERT_FALSE(call.is_discarded()) << "line " << lines << ": " << line;
        EXPECT_TRUE(sequence.insert(call["seq"].get<long long>()).second) << line;
        if (call["entry"] == "stGetPSAMID") {
            ++psam_calls;
            ++per_thread[call["thread"].get<long long>()];
            EXPECT_EQ(call["values"][0]["after"]["text"], "350100A0000000000017");
        }
    }
    // IC_InitICCard, IC_Open, the queries, the library's IC_Close at unload.
    EXPECT_EQ(lines, threads * calls + 3);
    EXPECT_EQ(psam_calls, threads * calls);
    EXPECT_EQ(per_thread.size(), static_cast<std::size_t>(threads));
    for (const auto &[thread, n] : per_thread) EXPECT_EQ(n, calls) << "thread " << thread;
    EXPECT_EQ(*sequence.begin(), 1);
    EXPECT_EQ(*sequence.rbegin(), lines);
}

}  // namespace
