#include "platform/win32/common/termination.h"

#include "platform/win32/common/unique_handle.h"

#include <atomic>
#include <csignal>

namespace win32_platform {
namespace {

std::atomic<int> g_recordedRequest{0};

UniqueHandle& EventHolder() {
    static UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    return event;
}

// The console's events as the signals they stand for: a break is an interrupt, closing the
// console window, logging off or shutting down a request to end.
int SignalOfConsoleEvent(DWORD event) {
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        return SIGINT;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        return SIGTERM;
    default:
        return 0;
    }
}

// Runs on a thread of its own that the system starts. Returning TRUE keeps the process
// alive for a break; for a close the system ends the process once all handlers have
// returned, so the handler holds the process for as long as the main thread needs to close
// the port (the system gives at most 5 s).
BOOL WINAPI OnConsoleEvent(DWORD event) {
    const int signal = SignalOfConsoleEvent(event);
    if (signal == 0) {
        return FALSE;
    }
    int none = 0;
    g_recordedRequest.compare_exchange_strong(none, signal);
    ::SetEvent(TerminationEvent());
    if (signal == SIGTERM) {
        ::Sleep(INFINITE);
    }
    return TRUE;
}

} // namespace

HANDLE TerminationEvent() {
    return EventHolder().Get();
}

void CatchTerminationRequests() {
    TerminationEvent();
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

int TerminationRequest() {
    return g_recordedRequest.load();
}

} // namespace win32_platform
