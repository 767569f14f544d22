// Every export's documented prototype has the type the export list gives it:
// a redeclaration that differs does not compile, and the list's pointer type
// must name the same function type.
#include <type_traits>

#include "rcwclient.h"

#define RCW_SAME_TYPE_(conv, name, params)                                  \
    static_assert(std::is_same<decltype(&name), name##_fn>::value,          \
                  #name ": the documented prototype differs from the list");
RCWCLIENT_EXPORTS(RCW_SAME_TYPE_)
#undef RCW_SAME_TYPE_
