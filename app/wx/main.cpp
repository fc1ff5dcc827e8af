#include "modem_test_app.h"

#include "app/dialog_command_line.h"

#include "trace_output.h"

#include <cstdio>
#include <string>
#include <vector>

wxIMPLEMENT_APP_NO_MAIN(CModemTestApp);

namespace {

// A write that fails leaves nothing said: that is a failure whatever the answer was.
int Print(const CommandLineAnswer& answer) {
    std::FILE* stream = answer.toStandardError ? stderr : stdout;
    const bool written = std::fputs(answer.text.c_str(), stream) >= 0 && std::fflush(stream) == 0;
    return written || answer.exitStatus != 0 ? answer.exitStatus : 1;
}

void Say(const std::string& line) {
    static_cast<void>(std::fputs(("tarrowin-test: " + line + "\n").c_str(), stderr));
}

} // namespace

// Not even the toolkit gets to see the arguments. A trace that cannot be written is an output
// error, 5, whatever the dialog ended with.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    const DialogCommandLine commandLine = ParseDialogCommandLine(args);
    if (commandLine.answer) {
        return Print(*commandLine.answer);
    }
    if (!commandLine.traceFile.empty()) {
        StartTraceOutput(commandLine.traceFile, DialogProgramVersion());
    }
    int toolkitArgc = 1;
    const int status = wxEntry(toolkitArgc, argv);
    std::string error;
    if (!FinishTrace(error)) {
        Say(error);
        return 5;
    }
    return status;
}
