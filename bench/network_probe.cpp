// One side of the network port benchmark (bench/network-ports.py): the link check on a port
// RUNS times, through the same procedure as the dialog and tarrowin-check. Prints a line per
// run: VERDICT BYTES BEFORE_WRITE_MS READ_MS CPU_MS, where BEFORE_WRITE_MS is the first step
// to the command written (lock, power, open, negotiation, configuration), READ_MS the written
// command to the end of the read, and CPU_MS this process's CPU time over the whole exchange.
//
// Usage: network_probe PORT RUNS

#include "exchange_owner.h"
#include "modem/link_check.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: network_probe PORT RUNS\n");
        return 2;
    }
    const std::string port = argv[1];
    const int runs = std::atoi(argv[2]);
    for (int run = 0; run < runs; ++run) {
        BenchOwner owner;
        owner.m_portName.assign(port.begin(), port.end());
        const Mark start = Now();
        const TestOutcome outcome = RunLinkCheck(owner);
        const Mark end = Now();
        const bool opened = owner.marks.size() == 3;
        std::printf("%s %zu %.3f %.3f %.3f\n", VerdictKeyword(outcome.verdict),
                    outcome.reply.size(), opened ? Ms(outcome.commandWritten - start.at) : -1.0,
                    opened ? Ms(outcome.replyRead - outcome.commandWritten) : -1.0,
                    end.cpuMs - start.cpuMs);
        std::fflush(stdout);
    }
    return 0;
}
