// tarrowin-check: the dialog's two modem tests for scripts, fleets and test benches.

#include "check_options.h"
#include "check_run.h"
#include "json_report.h"
#include "metrics_report.h"
#include "port_list_json.h"
#include "port_list_text.h"
#include "terminal_text.h"
#include "textfile.h"
#include "usage.h"
#include "verdict_codes.h"

#include "platform/port_discovery.h"

#include <iostream>
#include <string>
#include <vector>

namespace {

int ListPorts(bool json) {
    const sys::SerialPortListing listing = sys::ListSerialPorts();
    if (!listing.failure.empty()) {
        std::cerr << "tarrowin-check: " << listing.failure << '\n';
    } else if (listing.ports.empty() && !json) {
        std::cerr << "tarrowin-check: no serial ports found\n";
    }
    std::cout << (json ? PortListJson(listing.ports) + "\n" : PortListText(listing.ports));
    return listing.failure.empty() ? 0 : kExitListFailed;
}

} // namespace

int main(int argc, char** argv) {
    // argv[0] may be missing altogether when a caller execs us with an empty argument list.
    const std::vector<std::string> args(argc > 1 ? argv + 1 : argv, argc > 1 ? argv + argc : argv);
    const ParsedCommandLine parsed = ParseCommandLine(args);
    if (parsed.action == CommandAction::ShowHelp) {
        std::cout << kUsageText;
        return 0;
    }
    if (parsed.action == CommandAction::UsageError) {
        std::cerr << "tarrowin-check: " << parsed.error << " (see --help)\n";
        return kExitUsage;
    }
    if (parsed.action == CommandAction::ListPorts) {
        return ListPorts(parsed.options.json);
    }
    CheckReport report = RunCheck(parsed.options, std::cerr);
    // First, so that the JSON's exit status is the program's own.
    std::string error;
    if (!parsed.options.textfileDir.empty() &&
        !WriteTextfile(parsed.options.textfileDir, report, error)) {
        std::cerr << "tarrowin-check: " << error << '\n';
        report.exitStatus = kExitOutput;
    }
    if (parsed.options.json) {
        std::cout << ReportJson(report) << '\n';
    } else if (parsed.options.openMetrics) {
        std::cout << ReportOpenMetrics(report);
    } else {
        std::cout << TerminalText(report.result);
    }
    return report.exitStatus;
}
