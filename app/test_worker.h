#pragma once

// Runs a modem test on a thread of its own while the UI thread keeps the window alive, so
// that the desktop never takes the dialog for hung during a port wait of up to 25 s. The
// test stays synchronous for its caller: Run returns when the test has ended.
//
// How a toolkit's dialog uses it, in its button handler on the UI thread:
//   1. Implement UiLoop (ui_loop.h): Wake from any thread, WaitAndDispatch that paints,
//      answers the window manager, drops input and notes a close request.
//   2. Show a busy cursor, then call RunTestOffUiThread(dialog, loop, test) (marshalled_owner.h);
//      `test` gets an owner whose ReadControls and UpdateControls run on the UI thread, the
//      test waiting for each. Port reads may block in the system on the worker thread.
//   3. After it returns, end the dialog if a close request was noted meanwhile.

#include "ui_loop.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class TestWorker {
  public:
    // Made on the UI thread, which becomes the one that CallOnUiThread runs calls on.
    explicit TestWorker(UiLoop& loop);
    TestWorker(const TestWorker&) = delete;
    TestWorker& operator=(const TestWorker&) = delete;

    // UI thread: runs `test` on a new thread and keeps the loop going until it has ended.
    // Without a thread to be had, `test` runs right here, as it would without a worker.
    void Run(const std::function<void()>& test);

    // The test's thread: runs `call` on the UI thread, waits for it, returns its result. On
    // the UI thread itself the call runs at once.
    bool CallOnUiThread(const std::function<bool()>& call);

  private:
    bool KeepLoopGoing();
    void ServePendingCall();
    void EndTest();

    UiLoop& m_loop;
    const std::thread::id m_uiThread;
    std::mutex m_mutex;
    std::condition_variable m_callServed;
    const std::function<bool()>* m_pendingCall = nullptr;
    bool m_callDone = false;
    bool m_callResult = false;
    bool m_testEnded = false;
};
