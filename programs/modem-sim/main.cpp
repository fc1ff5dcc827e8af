#include "device_link.h"
#include "modem_server.h"
#include "sim_options.h"
#include "stop_signals.h"

#include "res/version.h"

#include <cstdio>

namespace {

constexpr int kExitStopped = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

int Fail(int status, const std::string& reason) {
    // Nothing is left to tell anyone if stderr itself fails.
    static_cast<void>(std::fprintf(stderr, "tarrowin-modem-sim: %s\n", reason.c_str()));
    return status;
}

int RunSimulator(const SimOptions& options) {
    StopSignals stop;
    if (!stop.Install()) {
        return Fail(kExitFailed, "cannot take the stop signals");
    }
    DeviceLink link(options.linkPath);
    ModemServer server(options, link, stop);
    std::string error;
    if (!server.Start(error)) {
        return Fail(kExitUsage, error);
    }
    // Whoever started us waits for this line; without it they cannot use the port.
    if (std::printf("ready %s -> %s\n", options.linkPath.c_str(), server.SlavePath().c_str()) < 0 ||
        std::fflush(stdout) != 0) {
        return Fail(kExitFailed, "cannot write the ready line to stdout");
    }
    return server.Serve(error) ? kExitStopped : Fail(kExitFailed, error);
}

} // namespace

int main(int argc, char** argv) {
    SimOptions options;
    std::string error;
    switch (ParseOptions(argc, argv, options, error)) {
    case ParseOutcome::kHelp:
        return std::fputs(UsageText(), stdout) >= 0 && std::fflush(stdout) == 0 ? kExitStopped
                                                                                : kExitFailed;
    case ParseOutcome::kVersion:
        return std::printf("tarrowin-modem-sim %s\n", kTarrowinVersion) > 0 &&
                       std::fflush(stdout) == 0
                   ? kExitStopped
                   : kExitFailed;
    case ParseOutcome::kError:
        return Fail(kExitUsage, error + " (try --help)");
    case ParseOutcome::kRun:
        break;
    }
    return RunSimulator(options);
}
