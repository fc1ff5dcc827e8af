#include "test_worker.h"

#include <system_error>
#include <utility>

TestWorker::TestWorker(UiLoop& loop) : m_loop(loop), m_uiThread(std::this_thread::get_id()) {}

void TestWorker::Run(const std::function<void()>& test) {
    m_testEnded = false;
    std::thread worker;
    try {
        worker = std::thread([this, &test] {
            test();
            EndTest();
        });
    } catch (const std::system_error&) {
        test();
        return;
    }
    while (KeepLoopGoing()) {
        m_loop.WaitAndDispatch();
    }
    worker.join();
}

bool TestWorker::CallOnUiThread(const std::function<bool()>& call) {
    if (std::this_thread::get_id() == m_uiThread) {
        return call();
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_pendingCall = &call;
    m_callDone = false;
    lock.unlock();
    m_loop.Wake();
    lock.lock();
    m_callServed.wait(lock, [this] { return m_callDone; });
    return m_callResult;
}

// Serves a call that waits, then says whether the test still runs.
bool TestWorker::KeepLoopGoing() {
    ServePendingCall();
    const std::lock_guard<std::mutex> lock(m_mutex);
    return !m_testEnded;
}

void TestWorker::ServePendingCall() {
    std::unique_lock<std::mutex> lock(m_mutex);
    const std::function<bool()>* call = std::exchange(m_pendingCall, nullptr);
    if (call == nullptr) {
        return;
    }
    // The test's thread waits meanwhile, so what the call touches is the UI thread's alone.
    lock.unlock();
    const bool result = (*call)();
    lock.lock();
    m_callResult = result;
    m_callDone = true;
    lock.unlock();
    m_callServed.notify_one();
}

void TestWorker::EndTest() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_testEnded = true;
    }
    m_loop.Wake();
}
