// Whole modem exchanges against the simulator at the line rate of 9600 baud 8N1: how long each
// takes beyond what the line itself needs and what CPU time it costs, beside a pyserial program
// doing the same exchange with the same time-outs on the same simulator.
//
// Usage: exchange_bench [--peer SCRIPT] [--runs N] [--silent-runs N]

#include "modem/link_check.h"
#include "modem/status_query.h"
#include "tests/support/modem_sim_process.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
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
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kByteMs = 10.0 * 1000.0 / 9600.0; // ten bit times a character
constexpr double kIntervalMs = 100.0;
constexpr double kSilentLimitMs = 10000.0;
constexpr double kProbeFirstByteMs = 30000.0;
constexpr int kComNumber = 7;
constexpr const char* kPython = "/usr/bin/python3"; // the one python3-serial belongs to

struct Options {
    std::string peerScript;
    int runs = 15;
    int silentRuns = 3;
};

struct Mark {
    Clock::time_point at;
    double cpuMs;
};

Mark Now() {
    timespec cpu{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    return {Clock::now(),
            static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) / 1e6};
}

double Ms(Clock::duration span) {
    return std::chrono::duration<double, std::milli>(span).count();
}

// An owner without a window. It notes both clocks whenever the procedure shows a text, which
// splits an exchange into the opening and the rest.
struct BenchOwner {
    CComPort m_port;
    std::wstring m_result;
    std::wstring m_portName;
    std::vector<Mark> marks;

    bool ReadControls() { return true; }
    bool UpdateControls() {
        marks.push_back(Now());
        return true;
    }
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

class UniqueFd {
  public:
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int Get() const { return m_fd; }

  private:
    int m_fd;
};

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
    const UniqueFd fd(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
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

// Runs the pyserial program on the same device; it prints one line per exchange.
std::vector<Sample> RunPeer(const Options& options, const std::string& device, const char* mode,
                            int runs) {
    std::vector<Sample> samples;
    if (options.peerScript.empty()) {
        return samples;
    }
    const std::string command = std::string(kPython) + " '" + options.peerScript + "' '" + device +
                                "' " + mode + " " + std::to_string(runs);
    const std::unique_ptr<FILE, PipeCloser> pipe(popen(command.c_str(), "r"));
    std::array<char, 256> line{};
    Sample sample;
    while (pipe && std::fgets(line.data(), static_cast<int>(line.size()), pipe.get()) != nullptr) {
        if (ParseSample(line.data(), sample)) {
            samples.push_back(sample);
        }
    }
    if (static_cast<int>(samples.size()) != runs) {
        std::fprintf(stderr, "exchange_bench: the pyserial peer ran %zu of %d exchanges\n",
                     samples.size(), runs);
    }
    return samples;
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

void PrintHeader() {
    std::printf("  %-40s %26s  %29s   %s\n", "ms", "ours median    min    max",
                "pyserial median    min    max", "pyserial/ours");
}

void PrintStats(const std::vector<Sample>& samples, const Metric& metric) {
    if (CountOk(samples) == 0) {
        std::printf(" %26s", "n/a");
        return;
    }
    const Stats stats = Measure(samples, metric);
    std::printf(" %12.2f %6.2f %6.2f", stats.median, stats.min, stats.max);
}

void PrintMetric(const char* name, const std::vector<Sample>& ours, const std::vector<Sample>& peer,
                 const Metric& metric) {
    std::printf("  %-40s", name);
    PrintStats(ours, metric);
    if (!peer.empty()) {
        std::printf("  ");
        PrintStats(peer, metric);
    }
    const double mine = Measure(ours, metric).median;
    const double theirs = Measure(peer, metric).median;
    if (mine > 0 && theirs > 0) {
        std::printf("   %6.1f", theirs / mine);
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

void PrintCounts(const std::vector<Sample>& ours, const std::vector<Sample>& peer) {
    std::printf("  runs as expected:");
    PrintCount("ours", ours);
    if (!peer.empty()) {
        std::printf(",");
        PrintCount("pyserial", peer);
    }
    std::printf("\n");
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
                 const std::vector<Sample>& ours, const std::vector<Sample>& peer) {
    PrintSimulatorTiming(exchange, probes);
    const double lastByte = LastByte(probes).median;
    const std::size_t maxReply = exchange.maxReply;
    PrintHeader();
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
    PrintCounts(ours, peer);
}

std::vector<Sample> RunOursRepeatedly(const ModemSimProcess& sim, const Exchange& exchange,
                                      int runs) {
    BenchOwner owner;
    owner.m_portName = sim.PortName();
    std::vector<Sample> samples;
    for (int run = 0; run < runs; ++run) {
        samples.push_back(RunOurs(owner, exchange));
    }
    return samples;
}

bool BenchPaced(const Exchange& exchange, const Options& options) {
    const ModemSimProcess sim(kComNumber, exchange.simArgs);
    if (!StartSimulator(sim)) {
        return false;
    }
    std::vector<Arrival> probes;
    for (int run = 0; run < options.runs; ++run) {
        probes.push_back(ProbeReply(sim.LinkPath(), exchange));
    }
    const std::vector<Sample> ours = RunOursRepeatedly(sim, exchange, options.runs);
    const std::vector<Sample> peer =
        RunPeer(options, sim.LinkPath(), exchange.peerMode, options.runs);
    ReportPaced(exchange, probes, ours, peer);
    return AllOk(ours) && AllOk(peer);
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
            TestVerdict::StatusReported};
}

// A silent modem: the read runs out its whole total limit.
bool BenchSilent(const Options& options) {
    const Exchange exchange = LinkExchange("--silent", TestVerdict::NoData);
    const ModemSimProcess sim(kComNumber, exchange.simArgs);
    if (!StartSimulator(sim)) {
        return false;
    }
    const std::vector<Sample> ours = RunOursRepeatedly(sim, exchange, options.silentRuns);
    std::vector<Sample> peer = RunPeer(options, sim.LinkPath(), "link", options.silentRuns);
    for (Sample& sample : peer) {
        sample.ok = sample.bytes == 0; // the peer calls no reply bad; here it is the point
    }
    std::printf("\nlink check, silent simulator: the read's total limit is %.0f ms\n",
                kSilentLimitMs);
    PrintHeader();
    PrintMetric("read end - 10000 ms", ours, peer,
                [](const Sample& s) { return s.read - kSilentLimitMs; });
    PrintMetric("CPU time, whole exchange", ours, peer, [](const Sample& s) { return s.cpu; });
    PrintMetric("CPU time, write to close", ours, peer,
                [](const Sample& s) { return s.cpuAfterOpen; });
    PrintCounts(ours, peer);
    return AllOk(ours) && AllOk(peer);
}

std::vector<Exchange> PacedExchanges() {
    return {LinkExchange("--paced", TestVerdict::LinkConfirmed), StatusExchange("--paced")};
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
                     "usage: exchange_bench [--peer SCRIPT] [--runs N] [--silent-runs N]\n");
        return 2;
    }
    bool ok = true;
    for (const Exchange& exchange : PacedExchanges()) {
        ok = BenchPaced(exchange, options) && ok;
    }
    ok = BenchSilent(options) && ok;
    return ok ? 0 : 1;
}
