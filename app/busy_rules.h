#pragma once

#include <optional>
#include <utility>

// What the dialog does with the user's requests while a test runs, on every toolkit: a
// second test asked for meanwhile is dropped, not queued (an accessibility action presses a
// button without any input event to drop); a request to end the dialog is kept, the first
// one, and carried out once the test has ended and closed its port. The toolkit supplies
// the mechanism: the busy cursor, the loop, how its dialog ends.
class BusyRules {
  public:
    bool TestRunning() const { return m_running; }

    // Runs `test()` unless a test runs already, then `after(end)` with the end request noted
    // meanwhile, if any.
    template <class Test, class After> void RunTest(Test test, After after) {
        if (m_running) {
            return;
        }
        m_running = true;
        test();
        m_running = false;
        after(std::exchange(m_endRequest, std::nullopt));
    }

    // While a test runs: notes the request to end the dialog with `command` and returns true.
    // Otherwise false: the caller carries it out now.
    bool DeferEnd(int command) {
        if (!m_running) {
            return false;
        }
        if (!m_endRequest) {
            m_endRequest = command;
        }
        return true;
    }

  private:
    bool m_running = false;
    std::optional<int> m_endRequest;
};
