#include "busy_loop.h"

namespace {

constexpr UINT kWakeMessage = WM_APP + 1;

bool IsCloseKey(const MSG& message) {
    return (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE) ||
           (message.message == WM_SYSKEYDOWN && message.wParam == VK_F4);
}

// Input to the client area. The frame's own mouse messages (WM_NC...) still move the window
// and reach its close button.
bool IsClientInput(const MSG& message) {
    return (message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST) ||
           (message.message >= WM_MOUSEFIRST && message.message <= WM_MOUSELAST);
}

} // namespace

BusyLoop::BusyLoop(HWND window) : m_window(window) {}

// A posted message stays queued until taken, so a wake is never lost.
void BusyLoop::Wake() {
    PostMessageW(m_window, kWakeMessage, 0, 0);
}

void BusyLoop::WaitAndDispatch() {
    MSG message{};
    if (GetMessageW(&message, nullptr, 0, 0) <= 0) {
        return;
    }
    Handle(message);
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        Handle(message);
    }
}

void BusyLoop::Handle(const MSG& message) {
    if (message.message == kWakeMessage && message.hwnd == m_window) {
        return;
    }
    if (IsCloseKey(message)) {
        PostMessageW(m_window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    }
    if (!IsClientInput(message)) {
        DispatchMessageW(&message);
    }
}
