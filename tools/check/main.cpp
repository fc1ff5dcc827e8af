// tarrowin-check: the dialog's two modem tests for scripts, fleets and test benches.

#include "check_options.h"
#include "check_run.h"
#include "json_report.h"
#include "output_stream.h"
#include "platform/system.h"
#include "process_setup.h"
#include "terminal_text.h"
#include "usage.h"
#include "verdict_codes.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

std::string ResultOutput(const CheckReport& report, bool json) {
    if (json) {
        return ReportJson(report) + '\n';
    }
    return TerminalText(report.result, StandardOutputIsTerminal() ? ControlCharacters::kEscaped
                                                                  : ControlCharacters::kKept);
}

// A request that came during the test has already ended its waits and closed the port.
[[noreturn]] void EndInterrupted(int signal) {
    std::cerr << "tarrowin-check: interrupted by " << SignalName(signal)
              << "; the port was closed\n";
    EndAsSignalled(signal);
}

void EndIfInterrupted() {
    if (const int signal = sys::TerminationRequest()) {
        EndInterrupted(signal);
    }
}

} // namespace

int main(int argc, char** argv) {
    GuardStandardStreams();
    sys::CatchTerminationRequests();
    // argv[0] may be missing altogether when a caller execs us with an empty argument list.
    const std::vector<std::string> args(argc > 1 ? argv + 1 : argv, argc > 1 ? argv + argc : argv);
    const ParsedCommandLine parsed = ParseCommandLine(args);
    if (parsed.action == CommandAction::ShowHelp) {
        return WriteStandardOutput(kUsageText) ? 0 : kExitWriteError;
    }
    if (parsed.action == CommandAction::UsageError) {
        std::cerr << "tarrowin-check: " << parsed.error << " (see --help)\n";
        return kExitUsage;
    }
    const CheckReport report = RunCheck(parsed.options, std::cerr);
    EndIfInterrupted();
    if (!report.error.empty()) {
        std::cerr << "tarrowin-check: " << OneLine(report.error) << '\n';
    }
    const bool written = WriteStandardOutput(ResultOutput(report, parsed.options.json));
    EndIfInterrupted();
    return written ? report.exitStatus : kExitWriteError;
}
