#pragma once

#include "app/ui_loop.h"

#include <windows.h>

// The UI thread's loop while a test runs, on the Win32 message queue: paint, the frame's
// and the system's messages and what other threads send go on being handled, so that the
// system never takes the window for hung (it ghosts a window after 5 s without messages);
// keyboard and mouse input to the client area is dropped. Escape and Alt+F4 post the Cancel
// command, which the dialog keeps for after the test.
class BusyLoop : public UiLoop {
  public:
    explicit BusyLoop(HWND window);

    void Wake() override;
    void WaitAndDispatch() override;

  private:
    void Handle(const MSG& message);

    HWND m_window;
};
