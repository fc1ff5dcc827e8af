// The guest's helper for what a shell cannot do on a serial port.
//   uart_probe hold PORT BAUD BITS PARITY STOP DTR RTS
//       opens PORT through the platform layer, applies the record, prints "held" (or
//       "refused-open", "refused-settings") and keeps the port until SIGTERM or SIGINT.
//       PARITY none|odd|even|mark|space (parity checking with any but none), STOP 1|1.5|2,
//       DTR on|off, RTS on|off|handshake (handshake is CTS flow control too).
//   uart_probe flock DEVICE [--try]
//       takes flock(LOCK_EX) on DEVICE as a terminal program does, prints "locked" or "busy";
//       without --try it keeps the lock until SIGTERM or SIGINT.
//   uart_probe open-as UID DEVICE
//       becomes UID (group too, no supplementary groups), opens DEVICE for reading and
//       writing and prints "opened" or the errno name.

#include "platform/posix/common/unique_fd.h"
#include "platform/system.h"
#include "tests/support/system_handle.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <optional>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace {

using namespace sys::line;

void Say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Blocked from the start, so that a signal sent while we set up is not lost.
sigset_t StopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}

void AwaitStop(const sigset_t& signals) {
    int signal = 0;
    sigwait(&signals, &signal);
}

std::optional<std::uint8_t> ParityOf(const std::string& word) {
    static const char* const kNames[] = {"none", "odd", "even", "mark", "space"};
    for (std::uint8_t parity = kParityNone; parity <= kParitySpace; ++parity) {
        if (word == kNames[parity]) {
            return parity;
        }
    }
    return std::nullopt;
}

std::optional<std::uint8_t> StopBitsOf(const std::string& word) {
    if (word == "1") {
        return kOneStopBit;
    }
    if (word == "1.5") {
        return kOneAndHalfStopBits;
    }
    if (word == "2") {
        return kTwoStopBits;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> ControlOf(const std::string& word) {
    if (word == "off") {
        return kControlDisable;
    }
    if (word == "on") {
        return kControlEnable;
    }
    if (word == "handshake") {
        return kControlHandshake;
    }
    return std::nullopt;
}

// The record from the command line; its characters and limits stay as the port had them.
bool FillRecord(char** words, sys::LineSettings& record) {
    const std::optional<std::uint8_t> parity = ParityOf(words[2]);
    const std::optional<std::uint8_t> stopBits = StopBitsOf(words[3]);
    const std::optional<std::uint32_t> dtr = ControlOf(words[4]);
    const std::optional<std::uint32_t> rts = ControlOf(words[5]);
    if (!parity || !stopBits || !dtr || *dtr == kControlHandshake || !rts) {
        return false;
    }
    record.baudRate = static_cast<std::uint32_t>(std::strtoul(words[0], nullptr, 10));
    record.byteSize = static_cast<std::uint8_t>(std::atoi(words[1]));
    record.parity = *parity;
    record.stopBits = *stopBits;
    // Every flag from the command line: a port found in cooked mode reads back with XON/XOFF.
    record.flags = kBinary | (*dtr << kDtrControlShift) | (*rts << kRtsControlShift);
    if (*parity != kParityNone) {
        record.flags |= kParityCheck;
    }
    if (*rts == kControlHandshake) {
        record.flags |= kOutxCtsFlow;
    }
    return true;
}

int Hold(const std::string& portName, char** recordWords, const sigset_t& signals) {
    const std::u16string name(portName.begin(), portName.end());
    const SystemHandle port(sys::OpenDevice(name.c_str()));
    if (port.Get() == sys::kInvalidHandle) {
        Say("refused-open");
        std::fprintf(stderr, "%s\n", sys::LastFailureReason().c_str());
        return 1;
    }
    sys::LineSettings record{};
    record.length = sizeof(record);
    if (!sys::GetLineSettings(port.Get(), &record) || !FillRecord(recordWords, record)) {
        Say("bad-record");
        return 2;
    }
    if (!sys::SetLineSettings(port.Get(), &record)) {
        Say("refused-settings");
        std::fprintf(stderr, "%s\n", sys::LastFailureReason().c_str());
    } else {
        Say("held");
    }
    AwaitStop(signals);
    return 0;
}

int Flock(const char* device, bool tryOnly, const sigset_t& signals) {
    const posix_platform::UniqueFd fd(::open(device, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0) {
        std::printf("%s\n", strerrorname_np(errno));
        return 1;
    }
    if (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
        Say("busy");
        return 0;
    }
    Say("locked");
    if (!tryOnly) {
        AwaitStop(signals);
    }
    return 0;
}

int OpenAs(const char* uidText, const char* device) {
    const auto id = static_cast<uid_t>(std::strtoul(uidText, nullptr, 10));
    if (::setgroups(0, nullptr) != 0 || ::setgid(id) != 0 || ::setuid(id) != 0) {
        std::perror("cannot change the user");
        return 2;
    }
    const posix_platform::UniqueFd fd(::open(device, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (fd.Get() < 0) {
        std::printf("%s\n", strerrorname_np(errno));
    } else {
        Say("opened");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const sigset_t signals = StopSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "hold" && argc == 9) {
        return Hold(argv[2], argv + 3, signals);
    }
    if (mode == "flock" && (argc == 3 || (argc == 4 && std::string(argv[3]) == "--try"))) {
        return Flock(argv[2], argc == 4, signals);
    }
    if (mode == "open-as" && argc == 4) {
        return OpenAs(argv[2], argv[3]);
    }
    std::fprintf(stderr,
                 "usage: %s hold PORT BAUD BITS PARITY STOP DTR RTS | "
                 "flock DEVICE [--try] | open-as UID DEVICE\n",
                 argv[0]);
    return 2;
}
