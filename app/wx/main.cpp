#include "modem_test_app.h"

#include "app/dialog_arguments.h"
#include "app/version_line.h"

#include "trace_output.h"

#include <cstdio>
#include <string>
#include <vector>

wxIMPLEMENT_APP_NO_MAIN(CModemTestApp);

namespace {

int PrintVersion() {
    return std::fputs(VersionLine().c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
}

void Say(const std::string& line) {
    static_cast<void>(std::fputs(("tarrowin-test: " + line + "\n").c_str(), stderr));
}

} // namespace

// The program takes no arguments but --version and --trace; not even the toolkit gets to see
// them. A trace that cannot be written is an output error, 5, whatever the dialog ended with.
int main(int argc, char** argv) {
    const DialogArguments arguments =
        ParseDialogArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (arguments.version) {
        return PrintVersion();
    }
    if (!arguments.error.empty()) {
        Say(arguments.error);
        return 1;
    }
    if (!arguments.traceFile.empty()) {
        StartTraceOutput(arguments.traceFile, VersionLine().substr(0, VersionLine().size() - 1));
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
