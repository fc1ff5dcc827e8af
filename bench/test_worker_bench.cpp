// What running a test off the UI thread costs the dialog: a hook call handed to the UI thread
// and waited for, beside the direct call it replaces, and a whole worker's start and end.
// The UI loop here waits on a condition variable, as a toolkit's loop waits on its queue.

#include "app/test_worker.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

namespace {

class WaitingLoop : public UiLoop {
  public:
    void Wake() override {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_woken = true;
        m_wakeArrived.notify_one();
    }
    void WaitAndDispatch() override {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wakeArrived.wait(lock, [this] { return m_woken; });
        m_woken = false;
    }

  private:
    std::mutex m_mutex;
    std::condition_variable m_wakeArrived;
    bool m_woken = false;
};

constexpr int kCallsPerTest = 1000;

bool Hook() {
    benchmark::ClobberMemory();
    return true;
}

void BM_HookCalledDirectly(benchmark::State& state) {
    for (auto _ : state) {
        for (int i = 0; i < kCallsPerTest; ++i) {
            benchmark::DoNotOptimize(Hook());
        }
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerTest);
}
BENCHMARK(BM_HookCalledDirectly);

void BM_HookCalledOnTheUiThread(benchmark::State& state) {
    WaitingLoop loop;
    for (auto _ : state) {
        TestWorker worker(loop);
        worker.Run([&worker] {
            for (int i = 0; i < kCallsPerTest; ++i) {
                benchmark::DoNotOptimize(worker.CallOnUiThread(Hook));
            }
        });
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerTest);
}
BENCHMARK(BM_HookCalledOnTheUiThread)->UseRealTime();

void BM_WorkerStartAndEnd(benchmark::State& state) {
    WaitingLoop loop;
    for (auto _ : state) {
        TestWorker worker(loop);
        worker.Run([] {});
    }
}
BENCHMARK(BM_WorkerStartAndEnd)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
