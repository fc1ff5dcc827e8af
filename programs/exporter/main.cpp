// tarrowin-exporter: the modem tests on Prometheus' schedule, by the multi-target pattern.

#include "check_child.h"
#include "check_probe.h"
#include "exporter_log.h"
#include "exporter_options.h"
#include "exporter_routes.h"
#include "exporter_stats.h"
#include "http_server.h"
#include "listen_socket.h"
#include "probe_scheduler.h"
#include "res/version.h"
#include "web_config.h"
#include "work_folder.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kExitFailed = 1;
constexpr int kTerminationSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

// Blocked in every thread, taken by the main thread alone.
sigset_t BlockTerminationSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : kTerminationSignals) {
        sigaddset(&signals, signal);
    }
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
    return signals;
}

// A test holds two pipes and a connection, a thread's worth of them each.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

std::string ProgramBeside(const std::string& name) {
    std::vector<char> path(4096);
    const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) {
        return name;
    }
    std::string self(path.data(), static_cast<std::size_t>(length));
    return self.substr(0, self.rfind('/') + 1) + name;
}

int Serve(const ExporterOptions& options, const sigset_t& signals) {
    WebConfig config;
    if (!options.webConfigFile.empty()) {
        LoadedWebConfig loaded = LoadWebConfig(options.webConfigFile);
        if (!loaded.error.empty()) {
            Log(loaded.error);
            return kExitFailed;
        }
        config = std::move(loaded.config);
        for (const std::string& note : config.notes) {
            Log(options.webConfigFile + ": " + note);
        }
    }
    const std::string check =
        options.checkProgram.empty() ? ProgramBeside("tarrowin-check") : options.checkProgram;
    if (::access(check.c_str(), X_OK) != 0) {
        Log("cannot run " + check + ": give the program with --check.program");
        return kExitFailed;
    }
    const WorkFolder folder;
    if (folder.Path().empty()) {
        Log(folder.Error());
        return kExitFailed;
    }
    ListenSocket listener = OpenListenSocket(options.listenAddress);
    if (!listener.fd.Valid()) {
        Log(listener.error);
        return kExitFailed;
    }
    RunningChildren children;
    CheckProbe probe(check, folder.Path(), children);
    ProbeScheduler scheduler(
        [&probe](const ProbeRequest& request, std::optional<Clock::time_point> deadline) {
            return probe.Run(request, deadline);
        },
        options.maxInFlight);
    ExporterStats stats;
    ExporterRoutes routes(scheduler, stats, options.timeoutOffsetSeconds);
    // Scrapes beyond the bound still get their refusal, and /metrics its answer.
    HttpServer server([&routes](const HttpRequest& request) { return routes.Answer(request); },
                      config, options.maxInFlight * 2 + 64);
    std::string error;
    if (!server.Start(listener.fd.Get(), error)) {
        Log(error);
        return kExitFailed;
    }
    Log(std::string("listening on ") + (config.tls.enabled ? "https://" : "http://") +
        listener.address + (config.users.empty() ? "" : " with basic authentication") +
        ", running " + check);
    int signal = 0;
    while (sigwait(&signals, &signal) != 0) {
    }
    Log(std::string("stopping on signal ") + std::to_string(signal) + ": " +
        "tests in flight ending early, their ports closed: " +
        std::to_string(scheduler.InFlight()));
    children.TerminateAll();
    // A check closes its port within a moment of SIGTERM; their scrapes then get the answer.
    server.Drain(std::chrono::seconds(15));
    server.Stop();
    Log("stopped");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const sigset_t signals = BlockTerminationSignals();
    const ParsedExporterLine parsed =
        ParseExporterLine(std::vector<std::string>(argv + 1, argv + argc));
    switch (parsed.action) {
    case ExporterAction::kShowHelp:
        return std::fputs(ExporterUsage().c_str(), stdout) >= 0 && std::fflush(stdout) == 0
                   ? 0
                   : kExitFailed;
    case ExporterAction::kShowVersion:
        std::printf("tarrowin-exporter %s\n", kTarrowinVersion);
        return std::fflush(stdout) == 0 ? 0 : kExitFailed;
    case ExporterAction::kUsageError:
        Log(parsed.error + " (see --help)");
        return kExitFailed;
    case ExporterAction::kServe:
        break;
    }
    RaiseDescriptorLimit();
    return Serve(parsed.options, signals);
}
