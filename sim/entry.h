// What both simulated backends share: the export form of an entry point and
// the reader-state tests.
#pragma once

#include <string>

#include "backends/entry_points.h"
#include "desk.h"

#if defined(_WIN32)
#define SIM_ENTRY extern "C" __declspec(dllexport) int RCW_STDCALL
#else
#define SIM_ENTRY extern "C" __attribute__((visibility("default"))) int
#endif

namespace sim {

// Why the reader cannot work now (UTF-8), or null when it can.
inline const char *reader_problem(const Desk &d) {
    if (!d.scenario.connected) return "读卡器未连接，请检查读卡器的连接线和电源";
    if (!d.open) return "读卡器未打开，请先打开读卡器";
    return nullptr;
}

// A caller's text argument; null reads as empty.
inline std::string text_at(rcw_word w) {
    const char *p = pointer<const char>(w);
    return p == nullptr ? std::string() : std::string(p);
}

inline std::string too_small(const char *field, std::size_t needed) {
    return std::string(field) + "的缓冲区太小，需要" + std::to_string(needed) + "字节";
}

}  // namespace sim
