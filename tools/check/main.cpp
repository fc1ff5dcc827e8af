// tarrowin-check: the dialog's two modem tests for scripts, fleets and test benches.

#include "check_options.h"
#include "check_run.h"
#include "json_report.h"
#include "metrics_report.h"
#include "output_stream.h"
#include "platform/system.h"
#include "port_list_json.h"
#include "port_list_text.h"
#include "process_setup.h"
#include "program_args.h"
#include "terminal_text.h"
#include "textfile.h"
#include "usage.h"
#include "verdict_codes.h"

#include "platform/port_discovery.h"

#include <iostream>
#include <string>

namespace {

std::string ResultOutput(const CheckReport& report, const CheckOptions& options) {
    if (options.json) {
        return ReportJson(report) + '\n';
    }
    if (options.openMetrics) {
        return ReportOpenMetrics(report);
    }
    return TerminalText(report.result, StandardOutputIsTerminal() ? ControlCharacters::kEscaped
                                                                  : ControlCharacters::kKept);
}

int ListPorts(bool json) {
    const sys::SerialPortListing listing = sys::ListSerialPorts();
    if (!listing.failure.empty()) {
        std::cerr << "tarrowin-check: " << OneLine(listing.failure) << '\n';
    } else if (listing.ports.empty() && !json) {
        std::cerr << "tarrowin-check: no serial ports found\n";
    }
    if (!WriteStandardOutput(json ? PortListJson(listing.ports) + "\n"
                                  : PortListText(listing.ports))) {
        return kExitWriteError;
    }
    return listing.failure.empty() ? 0 : kExitListFailed;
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
    const ParsedCommandLine parsed = ParseCommandLine(ProgramArguments(argc, argv));
    if (parsed.action == CommandAction::kShowHelp) {
        return WriteStandardOutput(kUsageText) ? 0 : kExitWriteError;
    }
    if (parsed.action == CommandAction::kUsageError) {
        std::cerr << "tarrowin-check: " << parsed.error << " (see --help)\n";
        return kExitUsage;
    }
    if (parsed.action == CommandAction::kListPorts) {
        return ListPorts(parsed.options.json);
    }
    CheckReport report = RunCheck(parsed.options, std::cerr);
    EndIfInterrupted();
    if (!report.error.empty()) {
        std::cerr << "tarrowin-check: " << OneLine(report.error) << '\n';
    }
    // First, so that the JSON's exit status is the program's own.
    std::string error;
    // A port name too long to name a file was refused long before: its own status stands.
    if (!parsed.options.textfileDir.empty() && TextfileNameFits(report) &&
        !WriteTextfile(parsed.options.textfileDir, report, error)) {
        std::cerr << "tarrowin-check: " << OneLine(error) << '\n';
        report.exitStatus = kExitWriteError;
    }
    const bool written = WriteStandardOutput(ResultOutput(report, parsed.options));
    EndIfInterrupted();
    return written ? report.exitStatus : kExitWriteError;
}
