#include "background_test.h"

#include <thread>

namespace {

constexpr UINT kTestEndedMessage = WM_APP + 1;

bool IsCloseKey(const MSG& message) {
    return (message.message == WM_KEYDOWN && message.wParam == VK_ESCAPE) ||
           (message.message == WM_SYSKEYDOWN && message.wParam == VK_F4);
}

// Input to the client area; the frame's own mouse messages (WM_NC...) still move the window
// and reach its close button.
bool IsClientInput(const MSG& message) {
    return (message.message >= WM_KEYFIRST && message.message <= WM_KEYLAST) ||
           (message.message >= WM_MOUSEFIRST && message.message <= WM_MOUSELAST);
}

} // namespace

void RunInBackground(HWND window, const std::function<void()>& test) {
    const HCURSOR previousCursor = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    std::thread worker([window, &test] {
        test();
        PostMessageW(window, kTestEndedMessage, 0, 0);
    });
    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (message.message == kTestEndedMessage && message.hwnd == window) {
            break;
        }
        if (IsCloseKey(message)) {
            PostMessageW(window, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        }
        if (!IsClientInput(message)) {
            DispatchMessageW(&message);
        }
    }
    worker.join();
    SetCursor(previousCursor);
}
