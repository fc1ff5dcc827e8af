#include "probe_scheduler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A runner whose tests end when the test says so, recording how many ran and overlapped.
class HeldRunner {
  public:
    ProbeOutcome Run(const ProbeRequest& request) {
        const int running = ++m_running;
        m_mostAtOnce = std::max(m_mostAtOnce.load(), running);
        ++m_started;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_released.wait(lock, [this] { return m_open; });
        --m_running;
        ProbeOutcome outcome;
        outcome.success = true;
        outcome.reason = request.target + ModuleName(request.test);
        return outcome;
    }
    void Release() {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_released.notify_all();
    }
    void AwaitStarted(int count) {
        while (m_started.load() < count) {
            std::this_thread::sleep_for(1ms);
        }
    }
    int Started() const { return m_started; }
    int MostAtOnce() const { return m_mostAtOnce; }

  private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_open = false;
    std::atomic<int> m_running{0};
    std::atomic<int> m_started{0};
    std::atomic<int> m_mostAtOnce{0};
};

// As a scrape asks for it, so that the port's key is the exporter's own.
ProbeRequest Request(const char* port, CheckTest test) {
    return *ParseProbeRequest(port, test == CheckTest::kLink ? "link" : "status").request;
}

struct Fixture {
    explicit Fixture(int bound)
        : scheduler([this](const ProbeRequest& request,
                           std::optional<Clock::time_point>) { return runner.Run(request); },
                    bound) {}

    std::future<ProbeAnswer> Probe(const char* port, CheckTest test,
                                   std::optional<Clock::time_point> deadline = std::nullopt) {
        return std::async(std::launch::async,
                          [=] { return scheduler.Probe(Request(port, test), deadline); });
    }

    HeldRunner runner;
    ProbeScheduler scheduler;
};

TEST(ProbeScheduler, ConcurrentScrapesOfATargetAndModuleShareOneTest) {
    Fixture fixture(4);
    auto first = fixture.Probe("COM2:", CheckTest::kLink);
    fixture.runner.AwaitStarted(1);
    auto second = fixture.Probe("COM2:", CheckTest::kLink);
    std::this_thread::sleep_for(200ms); // time for the scrape to come in
    fixture.runner.Release();
    const ProbeAnswer a = first.get();
    const ProbeAnswer b = second.get();
    EXPECT_EQ(fixture.runner.Started(), 1);
    EXPECT_FALSE(a.shared);
    EXPECT_TRUE(b.shared);
    EXPECT_EQ(b.outcome.reason, "COM2:link");
    // Once ended, the next scrape runs a test of its own.
    fixture.Probe("COM2:", CheckTest::kLink).get();
    EXPECT_EQ(fixture.runner.Started(), 2);
}

TEST(ProbeScheduler, ModulesOfOnePortTakeTurnsWhileOtherPortsRunAlongside) {
    Fixture fixture(4);
    auto link = fixture.Probe("COM2:", CheckTest::kLink);
    fixture.runner.AwaitStarted(1);
    auto status = fixture.Probe("com2:", CheckTest::kStatus);
    auto other = fixture.Probe("COM3:", CheckTest::kLink);
    fixture.runner.AwaitStarted(2);
    std::this_thread::sleep_for(200ms);     // time for the scrape to come in
    EXPECT_EQ(fixture.runner.Started(), 2); // COM3:, not the status query of COM2:
    fixture.runner.Release();
    EXPECT_TRUE(link.get().outcome.success);
    EXPECT_TRUE(status.get().outcome.success);
    EXPECT_TRUE(other.get().outcome.success);
    EXPECT_EQ(fixture.runner.Started(), 3);
}

TEST(ProbeScheduler, PastTheBoundAScrapeIsRefusedAndAJoinerStillShares) {
    Fixture fixture(1);
    auto running = fixture.Probe("COM2:", CheckTest::kLink);
    fixture.runner.AwaitStarted(1);
    const ProbeAnswer refused = fixture.scheduler.Probe(Request("COM3:", CheckTest::kLink), {});
    EXPECT_EQ(refused.kind, ProbeAnswer::Kind::kRefused);
    EXPECT_NE(refused.refusal.find("the bound of --probe.max-in-flight"), std::string::npos);
    auto joiner = fixture.Probe("COM2:", CheckTest::kLink);
    std::this_thread::sleep_for(200ms); // time for the scrape to come in
    fixture.runner.Release();
    EXPECT_TRUE(running.get().outcome.success);
    EXPECT_TRUE(joiner.get().shared);
    EXPECT_EQ(fixture.scheduler.InFlight(), 0);
}

TEST(ProbeScheduler, AWaitPastTheScrapesDeadlineAnswersDeadline) {
    Fixture fixture(4);
    auto link = fixture.Probe("COM2:", CheckTest::kLink);
    fixture.runner.AwaitStarted(1);
    const auto soon = Clock::now() + 100ms;
    const ProbeAnswer joined = fixture.Probe("COM2:", CheckTest::kLink, soon).get();
    const ProbeAnswer waited =
        fixture.Probe("COM2:", CheckTest::kStatus, Clock::now() + 100ms).get();
    for (const ProbeAnswer& answer : {joined, waited}) {
        EXPECT_FALSE(answer.outcome.success);
        EXPECT_FALSE(answer.shared); // no result came to share
        EXPECT_EQ(answer.outcome.kind, "deadline");
        EXPECT_GT(answer.outcome.seconds, 0); // the scrape's wait is its duration
    }
    fixture.runner.Release();
    EXPECT_TRUE(link.get().outcome.success);
    EXPECT_EQ(fixture.runner.Started(), 1); // the status query never started
}

} // namespace
