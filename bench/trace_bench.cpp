// What the exchange trace costs: the paced link check against the simulator at 9600 baud,
// untraced and traced in turn in one run, so that both meet the same machine. Traced runs keep
// the trace in memory, as the trace file is kept until the program ends.
//
// Usage: trace_bench [RUNS]

#include "exchange_owner.h"

#include "modem/link_check.h"
#include "platform/shared/exchange_trace.h"
#include "tests/support/modem_sim_process.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kComNumber = 8;

class KeptTrace : public platform_shared::TraceSink {
  public:
    void Write(std::string_view lines) override { m_bytes += lines.size(); }
    std::size_t Bytes() const { return m_bytes; }

  private:
    std::size_t m_bytes = 0;
};

struct Sample {
    bool ok;
    double wall; // first step to the final display
    double cpu;  // this process's CPU time over the exchange
};

Sample RunOnce(BenchOwner& owner) {
    owner.marks.clear();
    const Mark start = Now();
    const TestOutcome outcome = RunLinkCheck(owner);
    const Mark end = Now();
    return {outcome.verdict == TestVerdict::kLinkConfirmed, Ms(end.at - start.at),
            end.cpuMs - start.cpuMs};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

void Report(const char* name, const std::vector<Sample>& samples) {
    std::vector<double> wall;
    std::vector<double> cpu;
    for (const Sample& s : samples) {
        wall.push_back(s.wall);
        cpu.push_back(s.cpu);
    }
    std::printf("%-10s wall median %8.3f ms (min %8.3f, max %8.3f)   CPU median %7.3f ms\n", name,
                Median(wall), *std::min_element(wall.begin(), wall.end()),
                *std::max_element(wall.begin(), wall.end()), Median(cpu));
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
    if (runs < 1) {
        std::fprintf(stderr, "usage: trace_bench [RUNS]\n");
        return 2;
    }
    const ModemSimProcess sim(kComNumber, {"--paced"});
    if (!sim.Ready()) {
        std::fprintf(stderr, "trace_bench: the modem simulator did not start\n");
        return 1;
    }
    setenv("TARROWIN_DEVICE_DIR", sim.DeviceDir().c_str(), 1);
    BenchOwner owner;
    owner.m_portName = sim.PortName();
    const auto trace = std::make_shared<KeptTrace>();
    std::vector<Sample> off;
    std::vector<Sample> on;
    bool ok = true;
    for (int run = 0; run < runs; ++run) {
        platform_shared::StartTrace(nullptr, "");
        off.push_back(RunOnce(owner));
        platform_shared::StartTrace(trace, "trace_bench");
        on.push_back(RunOnce(owner));
        ok = ok && off.back().ok && on.back().ok;
    }
    std::printf("paced link check, %d runs each, untraced and traced in turn\n", runs);
    Report("trace off", off);
    Report("trace on", on);
    std::printf("trace text: %zu bytes an exchange\n",
                trace->Bytes() / static_cast<std::size_t>(runs));
    return ok ? 0 : 1;
}
