// A service and its worker on Windows: console events, crash handling, the
// C runtime's file descriptors.
#include <winsock2.h>
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <csignal>

#include "platform/os.h"

namespace rcw::os {
namespace {

BOOL WINAPI stop_on_event(DWORD event) {
    switch (event) {
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        std::raise(SIGTERM);
        // The process ends when this returns: give the stop its time.
        Sleep(5000);
        return TRUE;
    default:
        return FALSE;  // Ctrl-C: the runtime's SIGINT
    }
}

BOOL WINAPI ignore_event(DWORD) { return TRUE; }

LONG WINAPI end_on_crash(EXCEPTION_POINTERS *crash) {
    TerminateProcess(GetCurrentProcess(), crash->ExceptionRecord->ExceptionCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

void end_on_abort(int) { TerminateProcess(GetCurrentProcess(), 3); }

}  // namespace

void ignore_broken_pipes() {}

void stop_on_console_events() { SetConsoleCtrlHandler(stop_on_event, TRUE); }

void ignore_stop_requests() { SetConsoleCtrlHandler(ignore_event, TRUE); }

void forbid_privilege_gain() {}

void end_at_once_on_crash() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(end_on_crash);
    std::signal(SIGABRT, end_on_abort);
}

// Windows lets another program bind the same port beside one that only asked
// to reuse it, and take its connections: the port is held exclusively.
int prepare_listening_socket(std::intptr_t socket) {
    BOOL exclusive = TRUE;
    if (setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                   reinterpret_cast<const char *>(&exclusive), sizeof exclusive) != 0)
        return WSAGetLastError();
    return 0;
}

StandardStreams take_standard_streams() {
    _setmode(0, _O_BINARY);
    int out = _dup(1);
    _setmode(out, _O_BINARY);
    if (_dup2(2, 1) != 0) {
        int nowhere = _open("NUL", _O_WRONLY);
        if (nowhere >= 0) _dup2(nowhere, 1);
    }
    SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
    return {_fdopen(0, "rb"), _fdopen(out, "wb")};
}

}  // namespace rcw::os
