#pragma once

#include "app/ui_loop.h"

// The UI thread's loop while a test runs, on the toolkit's GTK port. wx's own restricted
// yield holds input back and replays it afterwards; here the GDK events are sorted as they
// come: what keeps the window alive is dispatched, input is dropped, and a close request
// (the window manager's, or Escape) is only noted. For the object's lifetime it takes
// GDK's event handler; the window manager's ping is answered below that, by GDK itself.
class BusyLoop : public UiLoop {
  public:
    BusyLoop();
    ~BusyLoop() override;
    BusyLoop(const BusyLoop&) = delete;
    BusyLoop& operator=(const BusyLoop&) = delete;

    void Wake() override;
    void WaitAndDispatch() override;

    void NoteCloseRequest() { m_closeRequested = true; }
    bool CloseRequested() const { return m_closeRequested; }

  private:
    bool m_closeRequested = false;
};
