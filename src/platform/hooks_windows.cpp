// The library's life on Windows: the socket layer, the error box, and the
// load and unload hooks run from DllMain.
//
// The library instance is initialised at compile time, so it is there before
// DllMain runs. A failed binding answers FALSE to the process attach, so the
// host's LoadLibraryA fails (ERROR_DLL_INIT_FAILED) and the library is
// unloaded again.
#include <winsock2.h>
#include <windows.h>

#include "core/library_instance.h"
#include "platform/platform.h"

namespace rcw::platform {

// The host's LoadLibrary fails with the library's own load: nothing to add.
void report_load_failure(const char *, const os::LoadFailure &) {}

bool start_sockets() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(1, 1), &data) == 0) return true;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

void show_error_box(const char *cp936_text) {
    MessageBoxA(nullptr, cp936_text, "rcwclient", MB_OK | MB_ICONERROR);
}

}  // namespace rcw::platform

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        return rcw::library_instance().attach() ? TRUE : FALSE;
    case DLL_PROCESS_DETACH:
        rcw::library_instance().detach();
        break;
    default:
        break;
    }
    return TRUE;
}
