#include "probe_scheduler.h"

#include "programs/check/failure_kind.h"

namespace {

// A scrape without a deadline still gets an answer: the longest test takes 31 s.
constexpr auto kLongestWait = std::chrono::seconds(120);

Clock::time_point Until(std::optional<Clock::time_point> deadline) {
    return deadline ? *deadline : Clock::now() + kLongestWait;
}

// A scrape that waited for a test or a turn until its deadline: it took all of its time.
ProbeOutcome DeadlineOutcome(std::string reason, Clock::time_point waitedFrom) {
    ProbeOutcome outcome;
    outcome.kind = std::string(failure_kind::kDeadline);
    outcome.reason = std::move(reason);
    outcome.seconds = std::chrono::duration<double>(Clock::now() - waitedFrom).count();
    return outcome;
}

} // namespace

const char* ModuleName(CheckTest test) {
    return test == CheckTest::kLink ? "link" : "status";
}

ProbeScheduler::ProbeScheduler(ProbeRunner runner, int maxInFlight)
    : m_runner(std::move(runner)), m_maxInFlight(maxInFlight) {}

int ProbeScheduler::InFlight() {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_inFlight;
}

ProbeAnswer ProbeScheduler::Probe(const ProbeRequest& request,
                                  std::optional<Clock::time_point> deadline) {
    const TestKey key{request.portKey, request.test};
    std::shared_ptr<SharedTest> test;
    std::shared_ptr<std::timed_mutex> turn;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (const auto running = m_running.find(key); running != m_running.end()) {
            test = running->second;
            lock.unlock();
            return Join(test, request, deadline);
        }
        if (m_inFlight >= m_maxInFlight) {
            ProbeAnswer refused;
            refused.kind = ProbeAnswer::Kind::kRefused;
            refused.refusal = "refused: " + std::to_string(m_inFlight) +
                              " tests are in flight, the bound of --probe.max-in-flight";
            return refused;
        }
        test = std::make_shared<SharedTest>();
        m_running.emplace(key, test);
        auto& slot = m_turns[request.portKey];
        if (!slot) {
            slot = std::make_shared<std::timed_mutex>();
        }
        turn = slot;
        ++m_inFlight;
    }
    ProbeAnswer answer;
    answer.outcome = RunInTurn(*turn, request, deadline);
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_running.erase(key);
        --m_inFlight;
    }
    {
        const std::lock_guard<std::mutex> lock(test->mutex);
        test->outcome = answer.outcome;
        test->done = true;
    }
    test->ended.notify_all();
    return answer;
}

ProbeAnswer ProbeScheduler::Join(const std::shared_ptr<SharedTest>& test,
                                 const ProbeRequest& request,
                                 std::optional<Clock::time_point> deadline) {
    const Clock::time_point waitedFrom = Clock::now();
    ProbeAnswer answer;
    std::unique_lock<std::mutex> lock(test->mutex);
    if (test->ended.wait_until(lock, Until(deadline), [&] { return test->done; })) {
        answer.outcome = test->outcome;
        answer.shared = true;
    } else {
        answer.outcome = DeadlineOutcome(std::string("the ") + ModuleName(request.test) +
                                             " test on " + request.target +
                                             " that another scrape started was still running "
                                             "at this scrape's deadline",
                                         waitedFrom);
    }
    return answer;
}

ProbeOutcome ProbeScheduler::RunInTurn(std::timed_mutex& turn, const ProbeRequest& request,
                                       std::optional<Clock::time_point> deadline) {
    const Clock::time_point waitedFrom = Clock::now();
    std::unique_lock<std::timed_mutex> lock(turn, std::defer_lock);
    if (!lock.try_lock_until(Until(deadline))) {
        return DeadlineOutcome("the other test on " + request.target +
                                   " was still running at the scrape's deadline",
                               waitedFrom);
    }
    return m_runner(request, deadline);
}
