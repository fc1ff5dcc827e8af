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
#include "trace_output.h"
#include "usage.h"
#include "verdict_codes.h"

#include "platform/port_discovery.h"
#include "res/version.h"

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

// Nothing in a listing or the help claims a status, so a request ends them by the signal
// whether or not their text went out.
void EndIfRequested() {
    if (const int signal = sys::TerminationRequest()) {
        Note("interrupted by " + SignalName(signal));
        EndAsSignalled(signal);
    }
}

int Written(OutputResult written, int status) {
    EndIfRequested();
    return written == OutputResult::kFailed ? kExitWriteError : status;
}

int ListPorts(bool json) {
    const sys::SerialPortListing listing = sys::ListSerialPorts();
    if (!listing.failure.empty()) {
        Note(listing.failure);
    } else if (listing.ports.empty() && !json) {
        Note("no serial ports found");
    }
    EndIfRequested();
    return Written(WriteStandardOutput(json ? PortListJson(listing.ports) + "\n"
                                            : PortListText(listing.ports)),
                   listing.failure.empty() ? 0 : kExitListFailed);
}

// A request that came during the test has already ended its waits and closed the port.
void EndIfInterrupted() {
    if (const int signal = sys::TerminationRequest()) {
        Note("interrupted by " + SignalName(signal) + "; the port was closed");
        EndAsSignalled(signal);
    }
}

} // namespace

int main(int argc, char** argv) {
    GuardStandardStreams();
    sys::CatchTerminationRequests();
    const ParsedCommandLine parsed = ParseCommandLine(ProgramArguments(argc, argv));
    if (parsed.action == CommandAction::kShowHelp) {
        return Written(WriteStandardOutput(UsageText()), 0);
    }
    if (parsed.action == CommandAction::kShowVersion) {
        return Written(
            WriteStandardOutput(std::string("tarrowin-check ") + kTarrowinVersion + "\n"), 0);
    }
    if (parsed.action == CommandAction::kUsageError) {
        Note(parsed.error + " (see --help)");
        return kExitUsage;
    }
    if (parsed.action == CommandAction::kListPorts) {
        return ListPorts(parsed.options.json);
    }
    if (!parsed.options.traceFile.empty()) {
        StartTraceOutput(parsed.options.traceFile,
                         std::string("tarrowin-check ") + kTarrowinVersion);
        TraceTest(parsed.options.test == CheckTest::kLink ? "link" : "status");
    }
    StandardErrorStream progress;
    CheckReport report = RunCheck(parsed.options, progress);
    EndIfInterrupted();
    // The port is closed and the result stands: a request from here on only cuts short
    // output that its reader does not take.
    if (!report.error.empty()) {
        Note(report.error);
    }
    // First, so that the JSON's exit status is the program's own.
    std::string error;
    // A trace that cannot be written changes the status, never the verdict.
    if (!FinishTrace(error)) {
        Note(error);
        report.exitStatus = kExitWriteError;
    }
    // A port name too long to name a file was refused long before: its own status stands.
    if (!parsed.options.textfileDir.empty() && TextfileNameFits(report) &&
        !WriteTextfile(parsed.options.textfileDir, report, error)) {
        Note(error);
        report.exitStatus = kExitWriteError;
    }
    const OutputResult written = WriteStandardOutput(ResultOutput(report, parsed.options));
    if (const int signal = sys::TerminationRequest()) {
        Note(SignalName(signal) + " came after the test; its result stands");
    }
    return written == OutputResult::kFailed ? kExitWriteError : report.exitStatus;
}
