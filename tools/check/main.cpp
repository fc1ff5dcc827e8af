// tarrowin-check: the dialog's two modem tests for scripts, fleets and test benches.

#include "check_options.h"
#include "check_run.h"
#include "json_report.h"
#include "program_args.h"
#include "terminal_text.h"
#include "usage.h"
#include "verdict_codes.h"

#include <iostream>

int main(int argc, char** argv) {
    const ParsedCommandLine parsed = ParseCommandLine(ProgramArguments(argc, argv));
    if (parsed.action == CommandAction::ShowHelp) {
        std::cout << kUsageText;
        return 0;
    }
    if (parsed.action == CommandAction::UsageError) {
        std::cerr << "tarrowin-check: " << parsed.error << " (see --help)\n";
        return kExitUsage;
    }
    const CheckReport report = RunCheck(parsed.options, std::cerr);
    if (parsed.options.json) {
        std::cout << ReportJson(report) << '\n';
    } else {
        std::cout << TerminalText(report.result);
    }
    return report.exitStatus;
}
