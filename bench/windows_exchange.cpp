// The Windows build's side of the exchange benchmark: runs the link check or the status query
// RUNS times on PORT and prints one line per exchange, as the pyserial peer does:
//   <ok|verdict> <bytes> <wall> <cpu> <cpu write to close> <first step to write> <read>
// in milliseconds, and at the end one line "total <runs> <cpu>": the CPU time over all runs.
// CPU time is this process's user and kernel time from GetProcessTimes; Wine counts it in
// ticks of 10 ms, so that one exchange reads 0 or 10 and only the total says much there.
//
// Usage: windows_exchange PORT link|status RUNS

#include "exchange_owner.h"

#include "modem/link_check.h"
#include "modem/status_query.h"
#include "modem/test_verdict.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

double ProcessCpuMs() {
    FILETIME created{};
    FILETIME exited{};
    FILETIME kernel{};
    FILETIME user{};
    if (!::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel, &user)) {
        return 0;
    }
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    constexpr double kTicksPerMs = 10000.0; // FILETIME counts 100 ns
    return static_cast<double>(ticks(kernel) + ticks(user)) / kTicksPerMs;
}

} // namespace

Mark Now() {
    return {Clock::now(), ProcessCpuMs()};
}

namespace {

void RunOnce(BenchOwner& owner, bool link) {
    owner.marks.clear();
    const Mark start = Now();
    const TestOutcome outcome = link ? RunLinkCheck(owner) : RunStatusQuery(owner);
    const Mark end = Now();
    const TestVerdict good = link ? TestVerdict::kLinkConfirmed : TestVerdict::kStatusReported;
    const bool opened = owner.marks.size() == 3;
    std::printf("%s %zu %.3f %.3f %.3f %.3f %.3f\n",
                outcome.verdict == good ? "ok" : VerdictKeyword(outcome.verdict),
                outcome.reply.size(), Ms(end.at - start.at), end.cpuMs - start.cpuMs,
                opened ? end.cpuMs - owner.marks[1].cpuMs : 0.0,
                opened ? Ms(outcome.commandWritten - start.at) : 0.0,
                opened ? Ms(outcome.replyRead - outcome.commandWritten) : 0.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv) {
    const std::string test = argc == 4 ? argv[2] : "";
    const int runs = argc == 4 ? std::atoi(argv[3]) : 0;
    if ((test != "link" && test != "status") || runs < 1) {
        std::fprintf(stderr, "usage: windows_exchange PORT link|status RUNS\n");
        return 2;
    }
    BenchOwner owner;
    const std::string port = argv[1];
    owner.m_portName.assign(port.begin(), port.end());
    const double startCpu = ProcessCpuMs();
    for (int run = 0; run < runs; ++run) {
        RunOnce(owner, test == "link");
    }
    std::printf("total %d %.3f\n", runs, ProcessCpuMs() - startCpu);
    return 0;
}
