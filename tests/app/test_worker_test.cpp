#include "app/marshalled_owner.h"
#include "app/test_worker.h"
#include "modem/owner_fields.h"
#include "port/com_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// A window system that has an event every few milliseconds, and a wake that sticks until the
// next wait, as a toolkit's event queue does.
class TickingLoop : public UiLoop {
  public:
    void Wake() override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_woken = true;
        m_wakeArrived.notify_one();
    }
    void WaitAndDispatch() override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wakeArrived.wait_for(lock, std::chrono::milliseconds(2), [this] { return m_woken; });
        m_woken = false;
        ++dispatches;
    }
    std::atomic<int> dispatches{0};

  private:
    std::mutex m_mutex;
    std::condition_variable m_wakeArrived;
    bool m_woken = false;
};

// Records on which thread, and in which order, the test's hooks ran.
struct RecordingOwner : OwnerFields {
    RecordingOwner() { m_portName = L"COM2:"; }

    bool ReadControls() { return Record("read"); }
    bool UpdateControls() {
        return Record("update " + std::string(m_result.begin(), m_result.end()));
    }
    bool Record(const std::string& what) {
        calls.push_back(what);
        threads.push_back(std::this_thread::get_id());
        return hookResult;
    }

    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
    bool hookResult = true;
};

TEST(TestWorker, HooksRunOnTheUiThreadInOrderWhileTheTestRunsOnAnother) {
    TickingLoop loop;
    RecordingOwner owner;
    owner.hookResult = false;
    std::thread::id testThread;
    std::vector<bool> results;
    RunTestOffUiThread(owner, loop, [&](auto& marshalled) {
        testThread = std::this_thread::get_id();
        results.push_back(marshalled.ReadControls());
        marshalled.m_result = marshalled.m_portName + L" opening";
        results.push_back(marshalled.UpdateControls());
        marshalled.m_result = L"done";
        results.push_back(marshalled.UpdateControls());
    });
    EXPECT_NE(testThread, std::this_thread::get_id());
    EXPECT_EQ(owner.calls,
              (std::vector<std::string>{"read", "update COM2: opening", "update done"}));
    EXPECT_EQ(owner.threads, std::vector<std::thread::id>(3, std::this_thread::get_id()));
    EXPECT_EQ(results, std::vector<bool>(3, false));
    EXPECT_EQ(owner.m_result, L"done");
}

// A test that blocks, as in a port read, until the UI thread has dispatched many times: a
// UI thread that waited for the test instead would never get there.
TEST(TestWorker, TheUiLoopKeepsDispatchingWhileTheTestBlocks) {
    TickingLoop loop;
    RecordingOwner owner;
    RunTestOffUiThread(owner, loop, [&](auto& marshalled) {
        marshalled.UpdateControls();
        while (loop.dispatches < 50) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        marshalled.UpdateControls();
    });
    EXPECT_GE(loop.dispatches, 50);
    EXPECT_EQ(owner.calls.size(), 2U);
}

TEST(TestWorker, ACallFromTheUiThreadItselfRunsAtOnce) {
    TickingLoop loop;
    TestWorker worker(loop);
    EXPECT_TRUE(worker.CallOnUiThread([] { return true; }));
    EXPECT_EQ(loop.dispatches, 0);
}

} // namespace
