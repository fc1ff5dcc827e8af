#pragma once

#include <wx/timer.h>

#include <functional>

// Looks for a recorded termination request (SIGTERM and the like) while the dialog waits for
// its user, and then calls `onRequest`. A test in progress needs no watch: the request ends
// its port waits, and the dialog looks again once the test has returned.
class TerminationWatch : public wxTimer {
  public:
    explicit TerminationWatch(std::function<void()> onRequest);

    void Begin();

  private:
    void Notify() override;

    std::function<void()> m_onRequest;
};
