#pragma once

#include <windows.h>

#include <functional>

// Runs `test` on a worker thread and returns when it has ended. Meanwhile this thread keeps
// `window` answering the desktop, so that the system never takes it for hung (it ghosts a
// window after 5 s without messages): it dispatches paint, frame and system messages and
// what other threads send, and drops keyboard and mouse input to the client area. Escape
// and Alt+F4 become the Cancel command, posted to `window` like any other. The wait cursor
// shows meanwhile; the window keeps it up by answering WM_SETCURSOR while busy.
void RunInBackground(HWND window, const std::function<void()>& test);
