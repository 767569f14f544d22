/* The same check for C hosts: the header compiles as C, and each export's
 * declared type is the list's pointer type. */
#include "rcwclient.h"

#define RCW_SAME_TYPE_(conv, name, params) \
    _Static_assert(_Generic(&name, name##_fn: 1, default: 0), #name ": the documented prototype differs from the list");
RCWCLIENT_EXPORTS(RCW_SAME_TYPE_)
#undef RCW_SAME_TYPE_
