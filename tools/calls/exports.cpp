#include "exports.h"

#include <sstream>
#include <type_traits>
#include <utility>

namespace rcwcalls {
namespace {

template <class P> P from_word(rcw_word w) {
    if constexpr (std::is_pointer_v<P>)
        return reinterpret_cast<P>(w);
    else
        return static_cast<P>(w);
}

template <class P> ParamKind kind_of() {
    if constexpr (std::is_same_v<P, rcw_word>)
        return ParamKind::Word;
    else if constexpr (std::is_pointer_v<P>)
        return ParamKind::Pointer;
    else
        return ParamKind::Integer;
}

template <class Fn> struct Signature;

#define RCWCLI_SIGNATURE_(conv)                                                                     \
    template <class... P> struct Signature<int(conv *)(P...)> {                                     \
        using Fn = int(conv *)(P...);                                                               \
        static int invoke(void *address, const rcw_word *words) {                                       \
            return call(reinterpret_cast<Fn>(address), words, std::index_sequence_for<P...>{});      \
        }                                                                                           \
        template <std::size_t... I>                                                                 \
        static int call(Fn fn, const rcw_word *words, std::index_sequence<I...>) {                     \
            return fn(from_word<P>(words[I])...);                                                   \
        }                                                                                           \
        static std::vector<ParamKind> kinds() { return {kind_of<P>()...}; }                         \
    };

RCWCLI_SIGNATURE_()
#if defined(_WIN32) && !defined(_WIN64)
RCWCLI_SIGNATURE_(__stdcall)
#endif

// "(rcw_word dwArg1, char *pszMsg)" -> {"dwArg1", "pszMsg"}
std::vector<std::string> names_in(const std::string &params) {
    std::vector<std::string> names;
    std::string inner = params.substr(1, params.size() - 2);
    std::stringstream list(inner);
    std::string one;
    while (std::getline(list, one, ',')) {
        std::size_t end = one.find_last_not_of(' ');
        std::size_t start = one.find_last_of(" *", end);
        names.push_back(one.substr(start + 1, end - start));
    }
    return names;
}

}  // namespace

const std::vector<Export> &exports() {
    static const std::vector<Export> table = [] {
        std::vector<Export> t;
#define RCWCLI_EXPORT_(conv, name, params)                                                          \
    t.push_back({#name, #params, Signature<name##_fn>::kinds(), names_in(#params),                 \
                 &Signature<name##_fn>::invoke});
        RCWCLIENT_EXPORTS(RCWCLI_EXPORT_)
#undef RCWCLI_EXPORT_
        return t;
    }();
    return table;
}

const Export *find_export(const std::string &name) {
    for (const Export &e : exports())
        if (name == e.name) return &e;
    return nullptr;
}

nlohmann::json exports_json() {
    nlohmann::json all = nlohmann::json::array();
    for (const Export &e : exports()) all.push_back({{"name", e.name}, {"params", e.param_names}});
    return all;
}

}  // namespace rcwcalls
