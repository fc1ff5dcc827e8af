#include "modem_test_app.h"

#include "app/dialog_command_line.h"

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

} // namespace

// Not even the toolkit gets to see the arguments.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
    if (const auto answer = AnswerCommandLine(args)) {
        return Print(*answer);
    }
    int toolkitArgc = 1;
    return wxEntry(toolkitArgc, argv);
}
