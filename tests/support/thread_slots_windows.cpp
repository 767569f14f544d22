// Counts the process's free TlsAlloc indexes.
#include <windows.h>

#include <vector>

#include "host.h"

namespace host {

int free_thread_slots() {
    std::vector<DWORD> taken;
    for (DWORD index; (index = TlsAlloc()) != TLS_OUT_OF_INDEXES;) taken.push_back(index);
    for (DWORD index : taken) TlsFree(index);
    return static_cast<int>(taken.size());
}

}  // namespace host
