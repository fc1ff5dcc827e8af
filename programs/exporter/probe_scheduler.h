#pragma once

#include "check_child.h"
#include "probe_outcome.h"
#include "probe_request.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

using ProbeRunner =
    std::function<ProbeOutcome(const ProbeRequest&, std::optional<Clock::time_point>)>;

struct ProbeAnswer {
    enum class Kind { kResult, kRefused } kind = Kind::kResult;
    ProbeOutcome outcome;
    bool shared = false; // the result of a test another scrape started and ran
    std::string refusal; // why no test was run, for a 503
};

// One test at a time on a line: a scrape of a target and module whose test is running waits
// for that test's result (a Prometheus pair scrapes alike on every interval), a scrape of the
// other module on that port waits for its turn, and tests beyond the bound are refused.
class ProbeScheduler {
  public:
    ProbeScheduler(ProbeRunner runner, int maxInFlight);

    ProbeAnswer Probe(const ProbeRequest& request, std::optional<Clock::time_point> deadline);
    int InFlight();

  private:
    struct SharedTest {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        ProbeOutcome outcome;
    };
    using TestKey = std::pair<std::string, CheckTest>;

    ProbeAnswer Join(const std::shared_ptr<SharedTest>& test, const ProbeRequest& request,
                     std::optional<Clock::time_point> deadline);
    ProbeOutcome RunInTurn(std::timed_mutex& turn, const ProbeRequest& request,
                           std::optional<Clock::time_point> deadline);

    ProbeRunner m_runner;
    const int m_maxInFlight;
    std::mutex m_mutex;
    std::map<TestKey, std::shared_ptr<SharedTest>> m_running;
    std::map<std::string, std::shared_ptr<std::timed_mutex>> m_turns;
    int m_inFlight = 0;
};

const char* ModuleName(CheckTest test);
