// A second process on a port, for the lock and contention tests.
//   port_peer check PORT COUNT  runs the link check COUNT times, one line per run:
//                               "<milliseconds> <result text>", line ends shown as \r \n
//   port_peer hold PORT         opens the port, prints "open" and waits to be killed
//   port_peer lock PORT         takes the port's named mutex, prints "locked" and waits to
//                               be killed; "busy" when it cannot have it within 5000 ms
//   port_peer stop PORT TEXTS   runs the link check on a worker thread, as the dialog does,
//                               and sends itself SIGTERM 200 ms after the TEXTS-th progress
//                               text; then prints "<request> <verdict> <milliseconds from the
//                               signal to the worker's end> <open|closed>"

#include "modem/link_check.h"
#include "modem/owner_fields.h"
#include "modem/test_verdict.h"
#include "platform/system.h"
#include "port/com_port.h"
#include "port/port_name.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

constexpr std::uint32_t kLockWaitMs = 5000;

struct PeerOwner : OwnerFields {
    bool ReadControls() { return true; }
    bool UpdateControls() { return true; }
};

// An owner whose progress another thread can watch.
struct WatchedOwner : OwnerFields {
    std::atomic<int> textsShown{0};

    bool ReadControls() { return true; }
    bool UpdateControls() {
        ++textsShown;
        return true;
    }
};

std::string Printable(const std::wstring& text) {
    std::string out;
    for (const wchar_t c : text) {
        if (c == L'\r') {
            out += "\\r";
        } else if (c == L'\n') {
            out += "\\n";
        } else if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            char code[16];
            std::snprintf(code, sizeof(code), "\\u%04x", static_cast<unsigned>(c));
            out += code;
        }
    }
    return out;
}

[[noreturn]] void WaitToBeKilled() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int Check(PeerOwner& owner, int count) {
    for (int run = 0; run < count; ++run) {
        const auto start = std::chrono::steady_clock::now();
        RunLinkCheck(owner);
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        Say(std::to_string(elapsed.count()) + " " + Printable(owner.m_result));
    }
    return 0;
}

int Hold(PeerOwner& owner) {
    CComPort& port = owner.m_port;
    StorePortName(port.m_szName, CComPort::kNameUnits, owner.m_portName);
    port.SetLineParams(kModemBaudRate, kModemDataBits, kModemParity, kModemStopBits,
                       kModemHandshake);
    if (!port.Open()) {
        Say("failed");
        return 1;
    }
    Say("open");
    WaitToBeKilled();
}

int Lock(const char16_t* name) {
    const sys::Handle mutex = sys::CreateNamedMutex(name);
    if (mutex == sys::kNullHandle || sys::WaitForObject(mutex, kLockWaitMs) != sys::kWaitObject0) {
        Say("busy");
        return 1;
    }
    Say("locked");
    WaitToBeKilled();
}

int StopMidTest(const std::wstring& name, int textsBeforeTheWait) {
    constexpr auto kIntoTheWait = std::chrono::milliseconds(200);
    sys::CatchTerminationRequests();
    WatchedOwner owner;
    owner.m_portName = name;
    TestOutcome outcome;
    std::thread worker([&] { outcome = RunLinkCheck(owner); });
    while (owner.textsShown < textsBeforeTheWait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(kIntoTheWait);
    const auto signalled = std::chrono::steady_clock::now();
    std::raise(SIGTERM); // taken on this thread, not the worker's
    worker.join();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - signalled);
    const bool open = owner.m_port.m_hPort != sys::kInvalidHandle;
    Say(std::to_string(sys::TerminationRequest()) + " " + VerdictKeyword(outcome.verdict) + " " +
        std::to_string(ms.count()) + (open ? " open" : " closed"));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s check PORT COUNT | hold PORT | lock PORT | stop PORT TEXTS\n",
                     argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const std::string name = argv[2];
    PeerOwner owner;
    owner.m_portName.assign(name.begin(), name.end());
    if (mode == "check" && argc == 4) {
        return Check(owner, std::atoi(argv[3]));
    }
    if (mode == "stop" && argc == 4) {
        return StopMidTest(owner.m_portName, std::atoi(argv[3]));
    }
    if (mode == "hold") {
        return Hold(owner);
    }
    if (mode == "lock") {
        char16_t field[CComPort::kNameUnits];
        StorePortName(field, CComPort::kNameUnits, owner.m_portName);
        return Lock(field);
    }
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
}
