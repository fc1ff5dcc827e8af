// Whole modem exchanges against the simulator at the line rate of 9600 baud 8N1: how long each
// takes beyond what the line itself needs and what CPU time it costs, beside a pyserial program
// doing the same exchange with the same time-outs on the same simulator, and beside the Windows
// build doing it under Wine. Every round is one exchange of each, in turns, so that the load on
// the machine falls on all alike; each peer exchange is a process of its own, as a script run
// by a timer is, and its whole process's CPU time is given beside the exchange's.
//
// Usage: exchange_bench [--peer SCRIPT] [--windows-peer EXE] [--runs N] [--silent-runs N]
// --windows-peer needs WINEPREFIX, a prefix whose wineserver runs (tools/wine/wine-session.sh).

#include "exchange_owner.h"

#include "modem/link_check.h"
#include "modem/status_query.h"
#include "platform/posix/common/unique_fd.h"
#include "tests/support/modem_sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double kByteMs = 10.0 * 1000.0 / 9600.0; // ten bit times a character
constexpr double kIntervalMs = 100.0;
constexpr double kSilentLimitMs = 10000.0;
constexpr double kProbeFirstByteMs = 30000.0;
constexpr int kComNumber = 7;
constexpr const char* kPython = "/usr/bin/python3"; // the one python3-serial belongs to

struct Options {
    std::string peerScript;
    std::string windowsPeer;
    int runs = 15;
    int silentRuns = 3;
};

// One exchange as measured, in milliseconds.
struct Sample {
    bool ok = false;
    std::string outcome; // how the exchange ended, in the words of its program
    std::size_t bytes = 0;
    double wall = 0;         // first step to the final display
    double cpu = 0;          // this process's CPU time over the exchange
    double cpuAfterOpen = 0; // its part from the command on: write, read, verdict, close
    double beforeWrite = 0;  // first step to the command written: lock, open, configure
    double read = 0;         // command written to the read's end
};

struct Exchange {
    const char* title;
    const char* peerMode;
    std::vector<std::string> simArgs;
    const char* frame;
    std::size_t maxReply;
    TestOutcome (*run)(BenchOwner&);
    TestVerdict good;
};

// When the simulator's reply arrived, seen by a plain poll loop, in ms after the write.
struct Arrival {
    std::size_t bytes = 0;
    double first = 0;
    double last = 0;
};

struct Stats {
    double median = 0;
    double min = 0;
    double max = 0;
};

Stats Summarize(std::vector<double> values) {
    Stats stats;
    if (values.empty()) {
        return stats;
    }
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    stats.median = values.size() % 2 != 0 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
    stats.min = values.front();
    stats.max = values.back();
    return stats;
}

// The least any implementation needs after the command: the reply's line time and the interval
// by which a read tells that the reply has ended, unless the reply filled the read. A
// pseudo-terminal takes the command itself at once, so its 14.6 ms of line time are not in it.
double FloorMs(double lineTimeMs, std::size_t bytes, std::size_t maxReply) {
    return lineTimeMs + (bytes < maxReply ? kIntervalMs : 0.0);
}

double LineTimeMs(std::size_t bytes) {
    return static_cast<double>(bytes) * kByteMs;
}

bool MakeRaw(int fd) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) {
        return false;
    }
    cfmakeraw(&settings);
    cfsetspeed(&settings, B9600);
    settings.c_cflag |= CLOCAL | CREAD;
    settings.c_cc[VMIN] = 1; // so that an empty queue reads as EAGAIN, not as end of file
    settings.c_cc[VTIME] = 0;
    return tcsetattr(fd, TCSANOW, &settings) == 0;
}

// Waits for more of the reply: the first byte for long, later ones for the interval.
bool AwaitByte(int fd, const Arrival& arrival, Clock::time_point lastByte) {
    const double waitMs =
        arrival.bytes == 0 ? kProbeFirstByteMs : kIntervalMs - Ms(Clock::now() - lastByte);
    if (waitMs <= 0) {
        return false;
    }
    pollfd watch{fd, POLLIN, 0};
    return ::poll(&watch, 1, static_cast<int>(std::ceil(waitMs))) > 0 &&
           (watch.revents & POLLIN) != 0;
}

// Times the simulator's reply without our port in the way, so that our read's end can be set
// against the real arrival of the last byte.
Arrival ProbeReply(const std::string& device, const Exchange& exchange) {
    Arrival arrival;
    const posix_platform::UniqueFd fd(
        ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0 || !MakeRaw(fd.Get())) {
        return arrival;
    }
    tcflush(fd.Get(), TCIOFLUSH);
    if (::write(fd.Get(), exchange.frame, kCommandFrameLength) !=
        static_cast<ssize_t>(kCommandFrameLength)) {
        return arrival;
    }
    const Clock::time_point written = Clock::now();
    Clock::time_point lastByte = written;
    std::array<char, kLinkReplyBuffer> buffer{};
    while (arrival.bytes < exchange.maxReply && AwaitByte(fd.Get(), arrival, lastByte)) {
        const ssize_t got = ::read(fd.Get(), buffer.data(), exchange.maxReply - arrival.bytes);
        if (got <= 0) {
            break;
        }
        lastByte = Clock::now();
        if (arrival.bytes == 0) {
            arrival.first = Ms(lastByte - written);
        }
        arrival.bytes += static_cast<std::size_t>(got);
    }
    arrival.last = Ms(lastByte - written);
    return arrival;
}

Sample RunOurs(BenchOwner& owner, const Exchange& exchange) {
    owner.marks.clear();
    const Mark start = Now();
    const TestOutcome outcome = exchange.run(owner);
    const Mark end = Now();
    Sample sample;
    sample.ok = outcome.verdict == exchange.good;
    sample.outcome = VerdictKeyword(outcome.verdict);
    sample.bytes = outcome.reply.size();
    sample.wall = Ms(end.at - start.at);
    sample.cpu = end.cpuMs - start.cpuMs;
    if (owner.marks.size() == 3) { // opening, sending, verdict: the port did open
        sample.cpuAfterOpen = end.cpuMs - owner.marks[1].cpuMs;
        sample.beforeWrite = Ms(outcome.commandWritten - start.at);
        sample.read = Ms(outcome.replyRead - outcome.commandWritten);
    }
    return sample;
}

struct PipeCloser {
    void operator()(FILE* pipe) const { pclose(pipe); }
};

bool ParseSample(const char* line, Sample& sample) {
    std::istringstream in(line);
    std::string verdict;
    if (!(in >> verdict >> sample.bytes >> sample.wall >> sample.cpu >> sample.cpuAfterOpen >>
          sample.beforeWrite >> sample.read)) {
        return false;
    }
    sample.ok = verdict == "ok";
    sample.outcome = verdict;
    return true;
}

// A program doing the same exchanges; it prints one line per exchange.
struct Peer {
    const char* name = "";
    std::vector<Sample> samples;
    double totalCpu = -1;            // its own CPU time over all runs, when it tells
    std::optional<double> serverCpu; // the wineserver's over the same runs, beyond idle
    std::vector<double> processCpu;  // each run's whole process: start, imports, end
};

double ChildrenCpuMs() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The CPU time a process has had, in ms, to the nanosecond: /proc/PID/schedstat.
double ProcessCpuMs(const std::string& pid) {
    std::FILE* stat = std::fopen(("/proc/" + pid + "/schedstat").c_str(), "r");
    unsigned long long ns = 0;
    const bool read = stat != nullptr && std::fscanf(stat, "%llu", &ns) == 1;
    if (stat != nullptr) {
        std::fclose(stat);
    }
    return read ? static_cast<double>(ns) / 1e6 : -1;
}

// The wineserver does part of the Windows program's work (every wait and every I/O request
// goes through it); wine-session.sh names it.
double WineServerCpuMs() {
    const char* pid = std::getenv("TARROWIN_WINESERVER_PID");
    return pid != nullptr ? ProcessCpuMs(pid) : -1;
}

// The server spends CPU time on its own too (the prefix's services and their timers): its
// rate over two idle seconds, measured once, in ms per ms.
double WineServerIdleRate() {
    static const double rate = [] {
        constexpr auto kIdle = std::chrono::seconds(2);
        const double before = WineServerCpuMs();
        std::this_thread::sleep_for(kIdle);
        const double after = WineServerCpuMs();
        return before >= 0 && after >= 0 ? (after - before) / Ms(kIdle) : 0.0;
    }();
    return rate;
}

Peer RunPeerCommand(const char* name, const std::string& command, int runs) {
    Peer peer;
    peer.name = name;
    const double idleRate = WineServerIdleRate();
    const double serverBefore = WineServerCpuMs();
    const double childrenBefore = ChildrenCpuMs();
    const Clock::time_point started = Clock::now();
    {
        const std::unique_ptr<FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
        std::array<char, 256> line{};
        Sample sample;
        int totalRuns = 0;
        double totalCpu = 0;
        while (pipe &&
               std::fgets(line.data(), static_cast<int>(line.size()), pipe.get()) != nullptr) {
            if (ParseSample(line.data(), sample)) {
                peer.samples.push_back(sample);
            } else if (std::sscanf(line.data(), "total %d %lf", &totalRuns, &totalCpu) == 2) {
                peer.totalCpu = totalCpu;
            }
        }
    }
    peer.processCpu.push_back(ChildrenCpuMs() - childrenBefore);
    const double serverAfter = WineServerCpuMs();
    if (serverBefore >= 0 && serverAfter >= 0) {
        peer.serverCpu = serverAfter - serverBefore - idleRate * Ms(Clock::now() - started);
    }
    if (static_cast<int>(peer.samples.size()) != runs) {
        std::fprintf(stderr, "exchange_bench: the %s peer ran %zu of %d exchanges\n", name,
                     peer.samples.size(), runs);
    }
    return peer;
}

// Wine maps COM<n> to $WINEPREFIX/dosdevices/com<n>: pointed at the simulator's link, made
// aside and renamed into place.
bool MapIntoWine(const std::string& link) {
    const char* prefix = std::getenv("WINEPREFIX");
    if (prefix == nullptr || prefix[0] == '\0') {
        std::fprintf(stderr, "exchange_bench: --windows-peer needs WINEPREFIX\n");
        return false;
    }
    const std::string mapped = std::string(prefix) + "/dosdevices/com" + std::to_string(kComNumber);
    const std::string aside = mapped + ".new";
    ::unlink(aside.c_str());
    return ::symlink(link.c_str(), aside.c_str()) == 0 &&
           ::rename(aside.c_str(), mapped.c_str()) == 0;
}

std::vector<Peer> RunPeers(const Options& options, const std::string& device, const char* mode,
                           int runs) {
    std::vector<Peer> peers;
    if (!options.peerScript.empty()) {
        const std::string command = std::string(kPython) + " '" + options.peerScript + "' '" +
                                    device + "' " + mode + " " + std::to_string(runs);
        peers.push_back(RunPeerCommand("pyserial", command, runs));
    }
    if (!options.windowsPeer.empty() && MapIntoWine(device)) {
        const std::string command = "wine '" + options.windowsPeer + "' COM" +
                                    std::to_string(kComNumber) + ": " + mode + " " +
                                    std::to_string(runs);
        peers.push_back(RunPeerCommand("Wine", command, runs));
    }
    return peers;
}

bool StartSimulator(const ModemSimProcess& sim) {
    if (!sim.Ready()) {
        std::fprintf(stderr, "exchange_bench: the modem simulator did not start\n");
        return false;
    }
    setenv("TARROWIN_DEVICE_DIR", sim.DeviceDir().c_str(), 1);
    return true;
}

std::size_t CountOk(const std::vector<Sample>& samples) {
    return static_cast<std::size_t>(
        std::count_if(samples.begin(), samples.end(), [](const Sample& s) { return s.ok; }));
}

bool AllOk(const std::vector<Sample>& samples) {
    return CountOk(samples) == samples.size();
}

using Metric = std::function<double(const Sample&)>;

Stats Measure(const std::vector<Sample>& samples, const Metric& metric) {
    std::vector<double> values;
    for (const Sample& sample : samples) {
        if (sample.ok) {
            values.push_back(metric(sample));
        }
    }
    return Summarize(values);
}

void PrintHeader(const std::vector<Peer>& peers) {
    std::printf("  %-40s %26s", "ms", "ours median    min    max");
    for (const Peer& peer : peers) {
        std::printf("  %*s median    min    max", 15, peer.name);
    }
    for (const Peer& peer : peers) {
        std::printf("  %s/ours", peer.name);
    }
    std::printf("\n");
}

void PrintStats(const std::vector<Sample>& samples, const Metric& metric) {
    if (CountOk(samples) == 0) {
        std::printf(" %26s", "n/a");
        return;
    }
    const Stats stats = Measure(samples, metric);
    std::printf(" %12.2f %6.2f %6.2f", stats.median, stats.min, stats.max);
}

void PrintMetric(const char* name, const std::vector<Sample>& ours, const std::vector<Peer>& peers,
                 const Metric& metric) {
    std::printf("  %-40s", name);
    PrintStats(ours, metric);
    for (const Peer& peer : peers) {
        std::printf("     ");
        PrintStats(peer.samples, metric);
    }
    const double mine = Measure(ours, metric).median;
    for (const Peer& peer : peers) {
        const double theirs = Measure(peer.samples, metric).median;
        if (mine > 0 && theirs > 0 && CountOk(peer.samples) > 0) {
            std::printf("  %*.1f", static_cast<int>(std::string(peer.name).size()) + 5,
                        theirs / mine);
        } else {
            std::printf("  %*s", static_cast<int>(std::string(peer.name).size()) + 5, "");
        }
    }
    std::printf("\n");
}

// "15 of 15", or for instance "0 of 15; 15 no-data".
void PrintCount(const char* who, const std::vector<Sample>& samples) {
    std::map<std::string, int> unexpected;
    for (const Sample& sample : samples) {
        if (!sample.ok) {
            ++unexpected[sample.outcome];
        }
    }
    std::printf(" %s %zu of %zu", who, CountOk(samples), samples.size());
    for (const auto& [outcome, count] : unexpected) {
        std::printf("; %d %s", count, outcome.c_str());
    }
}

void PrintCounts(const std::vector<Sample>& ours, const std::vector<Peer>& peers) {
    std::printf("  runs as expected:");
    PrintCount("ours", ours);
    for (const Peer& peer : peers) {
        std::printf(",");
        PrintCount(peer.name, peer.samples);
    }
    std::printf("\n");
}

// Where a peer counts its CPU time coarsely, its mean over the runs beside ours.
void PrintCpuMeans(const std::vector<Sample>& ours, const std::vector<Peer>& peers) {
    double sum = 0;
    for (const Sample& sample : ours) {
        sum += sample.cpu;
    }
    for (const Peer& peer : peers) {
        if (peer.totalCpu < 0 || peer.samples.empty()) {
            continue;
        }
        const double runs = static_cast<double>(peer.samples.size());
        std::printf("  CPU time, mean over %zu exchanges: ours %.2f, %s %.2f (its own "
                    "process%s)",
                    peer.samples.size(), ours.empty() ? 0.0 : sum / ours.size(), peer.name,
                    peer.totalCpu / runs, peer.serverCpu ? "" : " alone");
        if (peer.serverCpu) {
            std::printf(" + wineserver %.2f beyond its idle rate", *peer.serverCpu / runs);
        }
        std::printf("\n");
    }
}

bool AllPeersOk(const std::vector<Peer>& peers) {
    return std::all_of(peers.begin(), peers.end(),
                       [](const Peer& peer) { return AllOk(peer.samples); });
}

Stats LastByte(const std::vector<Arrival>& probes) {
    std::vector<double> lasts;
    for (const Arrival& probe : probes) {
        lasts.push_back(probe.last);
    }
    return Summarize(lasts);
}

void PrintSimulatorTiming(const Exchange& exchange, const std::vector<Arrival>& probes) {
    std::vector<double> firsts;
    for (const Arrival& probe : probes) {
        firsts.push_back(probe.first);
    }
    const Stats last = LastByte(probes);
    const std::size_t bytes = probes.empty() ? 0 : probes.front().bytes;
    std::printf("\n%s, simulator paced at 9600 baud 8N1 (%.4f ms a byte)\n", exchange.title,
                kByteMs);
    std::printf("  reply %zu bytes; floor %.1f ms = line time %.1f ms + %.0f ms interval\n", bytes,
                FloorMs(LineTimeMs(bytes), bytes, exchange.maxReply), LineTimeMs(bytes),
                kIntervalMs);
    std::printf("  simulator, %zu plain reads: first byte %.2f ms, last byte %.2f ms "
                "(min %.2f, max %.2f) after the write\n",
                probes.size(), Summarize(firsts).median, last.median, last.min, last.max);
}

void ReportPaced(const Exchange& exchange, const std::vector<Arrival>& probes,
                 const std::vector<Sample>& ours, const std::vector<Peer>& peer) {
    PrintSimulatorTiming(exchange, probes);
    const double lastByte = LastByte(probes).median;
    const std::size_t maxReply = exchange.maxReply;
    PrintHeader(peer);
    PrintMetric("wall over floor", ours, peer, [maxReply](const Sample& s) {
        return s.wall - FloorMs(LineTimeMs(s.bytes), s.bytes, maxReply);
    });
    PrintMetric("wall over last byte + 100 ms", ours, peer,
                [=](const Sample& s) { return s.wall - FloorMs(lastByte, s.bytes, maxReply); });
    PrintMetric("CPU time, whole exchange", ours, peer, [](const Sample& s) { return s.cpu; });
    PrintMetric("CPU time, write to close", ours, peer,
                [](const Sample& s) { return s.cpuAfterOpen; });
    PrintMetric("first step to command written", ours, peer,
                [](const Sample& s) { return s.beforeWrite; });
    PrintMetric("read end - (last byte + 100 ms)", ours, peer,
                [lastByte](const Sample& s) { return s.read - lastByte - kIntervalMs; });
    PrintCpuMeans(ours, peer);
    PrintCounts(ours, peer);
}

// A round's peers added to those of the rounds before.
void AddRound(std::vector<Peer>& peers, std::vector<Peer> round) {
    if (peers.empty()) {
        peers = std::move(round);
        return;
    }
    for (std::size_t at = 0; at < peers.size() && at < round.size(); ++at) {
        Peer& peer = peers[at];
        const Peer& more = round[at];
        peer.samples.insert(peer.samples.end(), more.samples.begin(), more.samples.end());
        peer.processCpu.insert(peer.processCpu.end(), more.processCpu.begin(),
                               more.processCpu.end());
        if (more.totalCpu >= 0) {
            peer.totalCpu = std::max(peer.totalCpu, 0.0) + more.totalCpu;
        }
        if (more.serverCpu) {
            peer.serverCpu = peer.serverCpu.value_or(0.0) + *more.serverCpu;
        }
    }
}

void PrintProcessCpu(const std::vector<Peer>& peers) {
    for (const Peer& peer : peers) {
        const Stats cpu = Summarize(peer.processCpu);
        std::printf("  %s, CPU time of each whole process (one exchange): median %.2f ms "
                    "(min %.2f, max %.2f)\n",
                    peer.name, cpu.median, cpu.min, cpu.max);
    }
}

bool BenchPaced(const Exchange& exchange, const Options& options) {
    const ModemSimProcess sim(kComNumber, exchange.simArgs);
    if (!StartSimulator(sim)) {
        return false;
    }
    BenchOwner owner;
    owner.m_portName = sim.PortName();
    std::vector<Arrival> probes;
    std::vector<Sample> ours;
    std::vector<Peer> peers;
    for (int run = 0; run < options.runs; ++run) {
        probes.push_back(ProbeReply(sim.LinkPath(), exchange));
        ours.push_back(RunOurs(owner, exchange));
        AddRound(peers, RunPeers(options, sim.LinkPath(), exchange.peerMode, 1));
    }
    ReportPaced(exchange, probes, ours, peers);
    PrintProcessCpu(peers);
    return AllOk(ours) && AllPeersOk(peers);
}

Exchange LinkExchange(const char* simArg, TestVerdict good) {
    return {"link check",  "link",        {simArg}, LinkCheckProcedure().frame,
            kLinkMaxReply, &RunLinkCheck, good};
}

Exchange StatusExchange(const char* simArg) {
    return {"status query",
            "status",
            {simArg},
            StatusQueryProcedure().frame,
            kStatusMaxReply,
            &RunStatusQuery,
            TestVerdict::kStatusReported};
}

// A silent modem: the read runs out its whole total limit.
bool BenchSilent(const Options& options) {
    const Exchange exchange = LinkExchange("--silent", TestVerdict::kNoData);
    const ModemSimProcess sim(kComNumber, exchange.simArgs);
    if (!StartSimulator(sim)) {
        return false;
    }
    BenchOwner owner;
    owner.m_portName = sim.PortName();
    std::vector<Sample> ours;
    std::vector<Peer> peer;
    for (int run = 0; run < options.silentRuns; ++run) {
        ours.push_back(RunOurs(owner, exchange));
        AddRound(peer, RunPeers(options, sim.LinkPath(), "link", 1));
    }
    for (Peer& one : peer) {
        for (Sample& sample : one.samples) {
            sample.ok = sample.bytes == 0; // a peer calls no reply bad; here it is the point
        }
    }
    std::printf("\nlink check, silent simulator: the read's total limit is %.0f ms\n",
                kSilentLimitMs);
    PrintHeader(peer);
    PrintMetric("read end - 10000 ms", ours, peer,
                [](const Sample& s) { return s.read - kSilentLimitMs; });
    PrintMetric("CPU time, whole exchange", ours, peer, [](const Sample& s) { return s.cpu; });
    PrintMetric("CPU time, write to close", ours, peer,
                [](const Sample& s) { return s.cpuAfterOpen; });
    PrintCpuMeans(ours, peer);
    PrintCounts(ours, peer);
    return AllOk(ours) && AllPeersOk(peer);
}

std::vector<Exchange> PacedExchanges() {
    return {LinkExchange("--paced", TestVerdict::kLinkConfirmed), StatusExchange("--paced")};
}

bool ParseCount(const char* text, int& count) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 1000) {
        return false;
    }
    count = static_cast<int>(value);
    return true;
}

bool ParseOption(const std::string& name, const char* value, Options& options) {
    if (name == "--peer") {
        options.peerScript = value;
        return true;
    }
    if (name == "--windows-peer") {
        options.windowsPeer = value;
        return true;
    }
    if (name == "--runs") {
        return ParseCount(value, options.runs);
    }
    return name == "--silent-runs" && ParseCount(value, options.silentRuns);
}

bool ParseOptions(int argc, char** argv, Options& options) {
    if (argc % 2 == 0) {
        return false;
    }
    for (int at = 1; at + 1 < argc; at += 2) {
        if (!ParseOption(argv[at], argv[at + 1], options)) {
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: exchange_bench [--peer SCRIPT] [--windows-peer EXE] [--runs N] "
                     "[--silent-runs N]\n");
        return 2;
    }
    bool ok = true;
    for (const Exchange& exchange : PacedExchanges()) {
        ok = BenchPaced(exchange, options) && ok;
    }
    ok = BenchSilent(options) && ok;
    return ok ? 0 : 1;
}
