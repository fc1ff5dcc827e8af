// What the ports file costs each open, and what a listing costs: the reader on files of a
// bench's size and of a fleet's, the lookup an open makes, the whole listing of this machine
// with a few pseudo-terminals named by the file.
#include "platform/port_discovery.h"
#include "platform/posix/discovery/port_routes.h"
#include "platform/posix/discovery/ports_file_parser.h"
#include "tests/support/pty_pair.h"
#include "tests/support/temp_dir.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string PortsFileOf(int lines) {
    std::string text = "# the bench\n";
    for (int line = 1; line <= lines; ++line) {
        text += "COM" + std::to_string(line) +
                ":  /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K" + std::to_string(line) +
                "-if00-port0   # rack " + std::to_string(line % 7) + "\n";
    }
    return text;
}

void ParsePortsFile(benchmark::State& state) {
    const std::string text = PortsFileOf(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(posix_platform::ParsePortsFile(text));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ParsePortsFile)->Arg(10)->Arg(1000);

// A config home with a ports file of `lines` lines, the device folder unset.
class ConfigHome {
  public:
    explicit ConfigHome(int lines) {
        std::filesystem::create_directories(m_dir.Path() + "/tarrowin");
        std::ofstream(m_dir.Path() + "/tarrowin/ports.conf") << PortsFileOf(lines);
        setenv("XDG_CONFIG_HOME", m_dir.Path().c_str(), 1);
        unsetenv("TARROWIN_DEVICE_DIR");
    }
    const std::string& Path() const { return m_dir.Path(); }

  private:
    TempDir m_dir;
};

void LookUpPortName(benchmark::State& state) {
    const ConfigHome home(10);
    for (auto _ : state) {
        benchmark::DoNotOptimize(posix_platform::RouteOfPortName(u"COM7:"));
    }
}
BENCHMARK(LookUpPortName);

void ListSerialPorts(benchmark::State& state) {
    const ConfigHome home(0);
    std::vector<std::unique_ptr<PtyPair>> ptys;
    std::string text;
    for (int port = 1; port <= state.range(0); ++port) {
        ptys.push_back(std::make_unique<PtyPair>());
        text += "COM" + std::to_string(port) + ": " + ptys.back()->SlavePath() + "\n";
    }
    std::ofstream(home.Path() + "/tarrowin/ports.conf") << text;
    for (auto _ : state) {
        benchmark::DoNotOptimize(sys::ListSerialPorts());
    }
}
BENCHMARK(ListSerialPorts)->Arg(0)->Arg(8)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
