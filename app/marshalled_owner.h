#pragma once

#include "test_worker.h"

#include <string>

class CComPort;

// The owner a test sees on the worker thread: the dialog's port and texts themselves, and
// its ReadControls and UpdateControls run on the UI thread while the test waits. The texts
// change hands only inside those calls, so no lock guards them.
template <class Owner> class MarshalledOwner {
  public:
    MarshalledOwner(Owner& owner, TestWorker& worker)
        : m_port(owner.m_port), m_result(owner.m_result), m_portName(owner.m_portName),
          m_owner(owner), m_worker(worker) {}

    bool ReadControls() {
        return m_worker.CallOnUiThread([this] { return m_owner.ReadControls(); });
    }
    bool UpdateControls() {
        return m_worker.CallOnUiThread([this] { return m_owner.UpdateControls(); });
    }

    CComPort& m_port;
    std::wstring& m_result;
    std::wstring& m_portName;

  private:
    Owner& m_owner;
    TestWorker& m_worker;
};

// Runs `test(owner)` on a worker thread, `owner`'s hooks on this, the UI thread, and
// returns when the test has ended; `loop` keeps the window alive meanwhile.
template <class Owner, class Test> void RunTestOffUiThread(Owner& owner, UiLoop& loop, Test test) {
    TestWorker worker(loop);
    MarshalledOwner<Owner> marshalled(owner, worker);
    worker.Run([&test, &marshalled] { test(marshalled); });
}
