// Catches termination requests, then waits where a test can send one (a console break: Wine
// turns SIGINT into one) and says how the wait ended.
//   termination_probe lock NAME   waits up to 5 s for the named mutex, held elsewhere
//   termination_probe read PORT   opens the port and reads with a 10 s total limit
// It prints "ready" once waiting, then "<outcome> <request> <ms>" for that wait and the same
// for a second wait of the same kind started after the request, and "closed" when the port
// was closed after them.

#include "platform/system.h"
#include "port/com_port.h"
#include "port/port_name.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kLockWaitMs = 5000;
constexpr PortTimeouts kLinkTimeouts{50, 3, 10000, 3, 5000};

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

void Report(const std::string& outcome, Clock::time_point start) {
    Say(outcome + " " + std::to_string(sys::TerminationRequest()) + " " +
        std::to_string(MsSince(start)));
}

int WaitForLock(const std::wstring& name) {
    char16_t field[CComPort::kNameUnits];
    StorePortName(field, CComPort::kNameUnits, name);
    const sys::Handle mutex = sys::CreateNamedMutex(field);
    Say("ready");
    for (int wait = 0; wait < 2; ++wait) {
        const Clock::time_point start = Clock::now();
        const std::uint32_t result = sys::WaitForObject(mutex, kLockWaitMs);
        Report(result == sys::kWaitTimeout ? "timeout" : std::to_string(result), start);
    }
    sys::CloseHandle(mutex);
    return 0;
}

int ReadPort(const std::wstring& name) {
    CComPort port;
    StorePortName(port.m_szName, CComPort::kNameUnits, name);
    port.SetLineParams(9600, 8, 0, 0, 0);
    port.m_timeouts = kLinkTimeouts;
    if (!port.Open()) {
        Say("open failed");
        return 1;
    }
    Say("ready");
    for (int read = 0; read < 2; ++read) {
        std::uint8_t buffer[511];
        const Clock::time_point start = Clock::now();
        Report(std::to_string(port.Read(buffer, sizeof(buffer))), start);
    }
    Say(port.Close() ? "closed" : "close failed");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: termination_probe lock NAME | read PORT\n");
        return 2;
    }
    sys::CatchTerminationRequests();
    const std::string mode = argv[1];
    const std::string name = argv[2];
    const std::wstring wideName(name.begin(), name.end());
    return mode == "lock" ? WaitForLock(wideName) : ReadPort(wideName);
}
