#pragma once

// What a toolkit's glue gives TestWorker: the UI thread's restricted loop while a test runs.
// On Win32, for instance: Wake posts a message to the dialog, and WaitAndDispatch waits in
// GetMessageW, then takes every queued message, dispatching paint, the frame's own messages
// and the like and dropping keyboard and mouse input to the client area; Escape and Alt+F4
// become the dialog's Cancel.
class UiLoop {
  public:
    virtual ~UiLoop() = default;

    // Any thread. Makes the UI thread's WaitAndDispatch return soon; a wake that comes while
    // the UI thread is not waiting must make its next wait return at once.
    virtual void Wake() = 0;

    // UI thread. Waits until the window system has something or Wake is called, then
    // dispatches what keeps the window alive (paint, the window manager's ping, moves) and
    // drops input. A close request is not carried out: the glue notes it, and its dialog
    // ends once the test has ended.
    virtual void WaitAndDispatch() = 0;

  protected:
    UiLoop() = default;
    UiLoop(const UiLoop&) = default;
    UiLoop& operator=(const UiLoop&) = default;
};
