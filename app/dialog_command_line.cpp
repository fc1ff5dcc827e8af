#include "dialog_command_line.h"

#include "platform/shared/printable_text.h"
#include "res/version.h"

#include <getopt.h>

#include <algorithm>
#include <string_view>

namespace {

constexpr int kExitUsage = 1;

enum OptionId {
    kArgument = 1, // getopt_long's code for a non-option argument, in "-" mode
    kHelp = 'h',
    kMissingValue = ':',
    kVersion = 1000,
    kTrace,
};

const option kLongOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {"trace", required_argument, nullptr, kTrace},
    {nullptr, 0, nullptr, 0},
};

// "-": arguments come back in their order, so that the first fault is the one reported; ":"
// tells an option without its value from an unknown one.
constexpr const char* kShortOptions = "-:h";

const char kUsage[] =
    "Usage: tarrowin-test [--trace FILE]\n"
    "       tarrowin-test [--help | --version]\n"
    "\n"
    "Opens the Tarrowin Test dialog: pick a port, then press RS232 for the link check\n"
    "or SYNH for the status query of the modem on it. tarrowin-check runs the same\n"
    "tests without a window.\n"
    "\n"
    "Options:\n"
    "  -h, --help   print this help and exit\n"
    "  --version    print the program's name and version and exit\n"
    "  --trace FILE write a trace of every test's exchange to FILE when the dialog\n"
    "               ends (- for standard error, as it goes); see tarrowin-check(1)\n"
    "\n"
    "Exit status: 0 once the dialog is closed, 1 usage error, 5 when the trace\n"
    "could not be written.\n";

// An argument as it appears in a message: control characters would break the one line.
std::string Quoted(std::string_view arg) {
    return "'" + platform_shared::OneLineText(std::string(arg)) + "'";
}

CommandLineAnswer UsageError(const std::string& message) {
    return {"tarrowin-test: " + message + " (see --help)\n", true, kExitUsage};
}

// getopt_long wants a writable, null-terminated argv with a program name in front.
std::vector<char*> ArgumentPointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    pointers.reserve(strings.size() + 1);
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

std::string DialogProgramVersion() {
    return std::string("tarrowin-test ") + kTarrowinVersion;
}

DialogCommandLine ParseDialogCommandLine(const std::vector<std::string>& args) {
    std::vector<std::string> strings(args);
    strings.insert(strings.begin(), "tarrowin-test");
    std::vector<char*> argv = ArgumentPointers(strings);
    const int argc = static_cast<int>(strings.size());
    opterr = 0;
    optind = 0; // 0, not 1: a full restart of the scan on every C library we build for
    DialogCommandLine parsed;
    for (;;) {
        const int scanning = std::max(optind, 1);
        switch (getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr)) {
        case -1:
            return parsed;
        case kHelp:
            return {CommandLineAnswer{kUsage, false, 0}, {}};
        case kVersion:
            return {CommandLineAnswer{DialogProgramVersion() + "\n", false, 0}, {}};
        case kTrace:
            if (*optarg == '\0') {
                return {UsageError("--trace needs a file, or - for standard error"), {}};
            }
            parsed.traceFile = optarg;
            break;
        case kMissingValue:
            return {UsageError("--trace needs a file, or - for standard error"), {}};
        case kArgument:
            return {UsageError("unexpected argument " + Quoted(optarg) + ": the dialog takes none"),
                    {}};
        default:
            return {
                UsageError("unknown option " + Quoted(strings[static_cast<std::size_t>(scanning)])),
                {}};
        }
    }
}
