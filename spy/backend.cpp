// A spy backend: every entry point of one list of src/backends/entry_points.h,
// forwarded word for word to the real backend and logged. Built once per
// list: SPY_READER_DRIVER or SPY_CARD_SERVICE, with SPY_BACKEND_NAME (the
// backend's name, for the log); SPY_WITHOUT_OPTIONAL leaves
// the optional entry points out (the Windows variant for a real backend
// that lacks them).
#include "backends/entry_points.h"
#include "recorder.h"

#if defined(SPY_READER_DRIVER)
#define SPY_LIST RCW_READER_DRIVER_ENTRY_POINTS
#define SPY_PATH_VARIABLE "RCW_SPY_READER"
#define SPY_CONFIG_KEY "reader"
#elif defined(SPY_CARD_SERVICE)
#define SPY_LIST RCW_CARD_SERVICE_ENTRY_POINTS
#define SPY_PATH_VARIABLE "RCW_SPY_SERVICE"
#define SPY_CONFIG_KEY "service"
#else
#error "build with SPY_READER_DRIVER or SPY_CARD_SERVICE"
#endif

#if defined(_WIN32)
#include <windows.h>
#define SPY_EXPORTED extern "C" __declspec(dllexport)
#else
#define SPY_EXPORTED extern "C" __attribute__((visibility("default")))
#endif

namespace {

#define SPY_INDEX_(name, need, params) index_##name,
enum Index { SPY_LIST(SPY_INDEX_) entry_count };

#define SPY_IS_REQUIRED_REQUIRED true
#define SPY_IS_REQUIRED_OPTIONAL false
#define SPY_ENTRY_(name, need, params) {#name, SPY_IS_REQUIRED_##need, RCW_ARITY(params)},
const spy::EntryPoint entries[] = {SPY_LIST(SPY_ENTRY_)};

void *real[entry_count];
spy::Backend backend{SPY_BACKEND_NAME, SPY_PATH_VARIABLE, SPY_CONFIG_KEY, entries, entry_count, real};

// The word count the preprocessor found is the one the table's type has.
template <class F> struct Arity;
template <class... A> struct Arity<int(RCW_BACKEND_CALL *)(A...)> {
    static constexpr unsigned value = sizeof...(A);
};
#if defined(SPY_READER_DRIVER)
using Table = rcw::ReaderDriverApi;
#else
using Table = rcw::CardServiceApi;
#endif
#define SPY_CHECK_ARITY_(name, need, params) \
    static_assert(Arity<decltype(Table::name)>::value == RCW_ARITY(params), #name);
SPY_LIST(SPY_CHECK_ARITY_)

// The forwarding body: the real entry point's answer, unchanged.
#define SPY_BODY_(name, n)                                                             \
    int RCW_BACKEND_CALL spy_##name(RCW_NAMED_WORDS(n)) {                                   \
        using Real = int(RCW_BACKEND_CALL *)(RCW_NAMED_WORDS(n));                           \
        const rcw_word words[n + 1] = {RCW_WORD_NAMES(n)};                                   \
        Real target = reinterpret_cast<Real>(real[index_##name]);                      \
        if (target == nullptr) return -1; /* only a Windows spy of a lacking backend */ \
        spy::Call call(backend, index_##name, words);                                  \
        int result = target(RCW_WORD_NAMES(n));                                              \
        call.finish(result);                                                           \
        return result;                                                                 \
    }
#define SPY_FORWARD_(name, need, params) [[maybe_unused]] SPY_BODY_(name, RCW_ARITY(params))
SPY_LIST(SPY_FORWARD_)

}  // namespace

#if defined(_WIN32)

// Windows: plain exports; a backend that cannot be used fails the spy's load,
// as the real one's absence would fail the library's binding.
#define SPY_EXPORT_ALWAYS_(name, n) \
    SPY_EXPORTED int RCW_BACKEND_CALL name(RCW_NAMED_WORDS(n)) { return spy_##name(RCW_WORD_NAMES(n)); }
#define SPY_EXPORT_REQUIRED(name, n) SPY_EXPORT_ALWAYS_(name, n)
#if defined(SPY_WITHOUT_OPTIONAL)
#define SPY_EXPORT_OPTIONAL(name, n)
#else
#define SPY_EXPORT_OPTIONAL(name, n) SPY_EXPORT_ALWAYS_(name, n)
#endif
#define SPY_EXPORT_(name, need, params) SPY_EXPORT_##need(name, RCW_ARITY(params))
SPY_LIST(SPY_EXPORT_)

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_ATTACH) {
        if (!spy::open_backend(backend)) return FALSE;
#if !defined(SPY_WITHOUT_OPTIONAL)
        for (unsigned i = 0; i < entry_count; ++i)
            if (!entries[i].required && real[i] == nullptr)
                spy::say_lacking_optional(backend, entries[i].name);
#endif
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        spy::close_backend(backend);
    }
    return TRUE;
}

#else

// Linux: each export is an indirect function whose resolver answers null
// where the real backend lacks the entry point (or cannot be used), so the
// library's look-up finds exactly what the real backend offers.
#define SPY_EXPORT_(name, need, params)                                                        \
    extern "C" __attribute__((visibility("hidden"))) decltype(&spy_##name) spy_resolve_##name() { \
        return real[index_##name] != nullptr ? &spy_##name : nullptr;        \
    }                                                                                          \
    SPY_EXPORTED int name(RCW_NAMED_WORDS(RCW_ARITY(params))) __attribute__((ifunc("spy_resolve_" #name)));
SPY_LIST(SPY_EXPORT_)

__attribute__((constructor)) static void spy_load() { spy::open_backend(backend); }
__attribute__((destructor)) static void spy_unload() { spy::close_backend(backend); }

#endif
