#pragma once

#include "probe_outcome.h"
#include "probe_request.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <string>

// The exporter's own metrics, for /metrics.
class ExporterStats {
  public:
    void CountProbe(CheckTest test, const ProbeOutcome& outcome, bool shared);
    void CountRefusal();
    std::string Exposition(int inFlight);

  private:
    static constexpr std::array<double, 9> kBuckets = {0.25, 0.5, 1, 2.5, 5, 10, 15, 20, 30};
    struct ModuleStats {
        std::uint64_t success = 0;
        std::uint64_t failure = 0;
        std::uint64_t shared = 0;
        std::array<std::uint64_t, kBuckets.size()> buckets{};
        double secondsSum = 0;
    };

    std::mutex m_mutex;
    std::array<ModuleStats, 2> m_modules{};
    std::uint64_t m_refused = 0;
};
