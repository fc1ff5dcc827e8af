#include "platform/posix/serial_line/line_settings.h"

#include "platform/posix/serial_line/baud_rates.h"
#include "platform/posix/serial_line/modem_lines.h"

#include <cerrno>

namespace posix_platform {
namespace {

using namespace sys::line;

constexpr char kXon = 0x11;
constexpr char kXoff = 0x13;

constexpr tcflag_t kCflagsThatMatter =
    CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | CLOCAL | CREAD | HUPCL;
constexpr tcflag_t kIflagsThatMatter =
    INPCK | IXON | IXOFF | IXANY | ISTRIP | ICRNL | INLCR | IGNCR | BRKINT | PARMRK;
constexpr tcflag_t kLflagsThatMatter = ICANON | ECHO | ECHONL | ISIG | IEXTEN;

// Behaviour of the record that a Linux tty has no way to give.
constexpr std::uint32_t kUnsupportedFlags =
    kOutxDsrFlow | kDsrSensitivity | kOutX | kInX | kErrorChar | kNullStrip | kAbortOnError;

std::uint32_t ControlOf(std::uint32_t flags, std::uint32_t shift) {
    return (flags >> shift) & 3u;
}

std::uint32_t WithControl(std::uint32_t flags, std::uint32_t mask, std::uint32_t shift,
                          std::uint32_t value) {
    return (flags & ~mask) | (value << shift);
}

std::uint8_t ByteSizeOf(tcflag_t cflag) {
    switch (cflag & CSIZE) {
    case CS5:
        return 5;
    case CS6:
        return 6;
    case CS7:
        return 7;
    default:
        return 8;
    }
}

std::optional<tcflag_t> CsizeOf(std::uint8_t byteSize) {
    switch (byteSize) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    case 8:
        return CS8;
    default:
        return std::nullopt;
    }
}

std::uint8_t ParityOf(tcflag_t cflag) {
    if ((cflag & PARENB) == 0) {
        return kParityNone;
    }
    const bool odd = (cflag & PARODD) != 0;
    if ((cflag & CMSPAR) != 0) {
        return odd ? kParityMark : kParitySpace;
    }
    return odd ? kParityOdd : kParityEven;
}

std::optional<tcflag_t> ParityFlagsOf(std::uint8_t parity) {
    switch (parity) {
    case kParityNone:
        return tcflag_t{0};
    case kParityOdd:
        return tcflag_t{PARENB | PARODD};
    case kParityEven:
        return tcflag_t{PARENB};
    case kParityMark:
        return tcflag_t{PARENB | CMSPAR | PARODD};
    case kParitySpace:
        return tcflag_t{PARENB | CMSPAR};
    default:
        return std::nullopt;
    }
}

std::optional<tcflag_t> StopFlagsOf(std::uint8_t stopBits) {
    switch (stopBits) {
    case kOneStopBit:
        return tcflag_t{0};
    case kTwoStopBits:
        return tcflag_t{CSTOPB};
    default:
        return std::nullopt;
    }
}

// CRTSCTS is both directions at once: CTS flow control and RTS handshake go together.
std::optional<bool> HardwareFlowOf(std::uint32_t flags) {
    if ((flags & kUnsupportedFlags) != 0) {
        return std::nullopt;
    }
    const std::uint32_t dtr = ControlOf(flags, kDtrControlShift);
    const std::uint32_t rts = ControlOf(flags, kRtsControlShift);
    if (dtr != kControlDisable && dtr != kControlEnable) {
        return std::nullopt;
    }
    if (rts != kControlDisable && rts != kControlEnable && rts != kControlHandshake) {
        return std::nullopt;
    }
    const bool ctsFlow = (flags & kOutxCtsFlow) != 0;
    if (ctsFlow != (rts == kControlHandshake)) {
        return std::nullopt;
    }
    return ctsFlow;
}

std::uint32_t FlagsFromTermios(const termios& attributes, std::uint32_t kept) {
    std::uint32_t flags = kept & ~(kParityCheck | kOutxCtsFlow | kOutX | kInX);
    flags |= kBinary;
    if ((attributes.c_iflag & INPCK) != 0) {
        flags |= kParityCheck;
    }
    if ((attributes.c_iflag & IXON) != 0) {
        flags |= kOutX;
    }
    if ((attributes.c_iflag & IXOFF) != 0) {
        flags |= kInX;
    }
    const bool hardwareFlow = (attributes.c_cflag & CRTSCTS) != 0;
    const std::uint32_t keptRts = ControlOf(kept, kRtsControlShift);
    std::uint32_t rts = keptRts == kControlHandshake ? kControlEnable : keptRts;
    if (hardwareFlow) {
        flags |= kOutxCtsFlow;
        rts = kControlHandshake;
    }
    return WithControl(flags, kRtsControlMask, kRtsControlShift, rts);
}

int SetAttributes(int fd, const termios& attributes) {
    int result = 0;
    do {
        result = ::tcsetattr(fd, TCSANOW, &attributes);
    } while (result != 0 && errno == EINTR);
    return result;
}

} // namespace

sys::LineSettings InitialLineSettings() {
    sys::LineSettings settings{};
    settings.length = sizeof(settings);
    settings.flags =
        kBinary | (kControlEnable << kDtrControlShift) | (kControlEnable << kRtsControlShift);
    settings.xonChar = kXon;
    settings.xoffChar = kXoff;
    return settings;
}

sys::LineSettings LineSettingsFromTermios(const termios& attributes,
                                          const sys::LineSettings& kept) {
    sys::LineSettings settings = kept;
    settings.length = sizeof(settings);
    settings.baudRate = BaudRateOfSpeed(::cfgetospeed(&attributes));
    settings.flags = FlagsFromTermios(attributes, kept.flags);
    settings.byteSize = ByteSizeOf(attributes.c_cflag);
    settings.parity = ParityOf(attributes.c_cflag);
    settings.stopBits = (attributes.c_cflag & CSTOPB) != 0 ? kTwoStopBits : kOneStopBit;
    return settings;
}

std::optional<termios> TermiosForLineSettings(const termios& current,
                                              const sys::LineSettings& settings) {
    const std::optional<speed_t> speed = SpeedOfBaudRate(settings.baudRate);
    const std::optional<tcflag_t> csize = CsizeOf(settings.byteSize);
    const std::optional<tcflag_t> parity = ParityFlagsOf(settings.parity);
    const std::optional<tcflag_t> stop = StopFlagsOf(settings.stopBits);
    const std::optional<bool> hardwareFlow = HardwareFlowOf(settings.flags);
    if (!speed || !csize || !parity || !stop || !hardwareFlow) {
        return std::nullopt;
    }
    termios attributes = current;
    ::cfmakeraw(&attributes);
    attributes.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    if ((settings.flags & kParityCheck) != 0) {
        attributes.c_iflag |= INPCK;
    }
    attributes.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL);
    attributes.c_cflag |= CLOCAL | CREAD | *csize | *parity | *stop;
    if (*hardwareFlow) {
        attributes.c_cflag |= CRTSCTS;
    }
    attributes.c_cc[VMIN] = 0;
    attributes.c_cc[VTIME] = 0;
    if (::cfsetospeed(&attributes, *speed) != 0 || ::cfsetispeed(&attributes, *speed) != 0) {
        return std::nullopt;
    }
    return attributes;
}

bool TermiosTook(const termios& wanted, const termios& actual) {
    return (wanted.c_cflag & kCflagsThatMatter) == (actual.c_cflag & kCflagsThatMatter) &&
           (wanted.c_iflag & kIflagsThatMatter) == (actual.c_iflag & kIflagsThatMatter) &&
           (wanted.c_lflag & kLflagsThatMatter) == (actual.c_lflag & kLflagsThatMatter) &&
           (wanted.c_oflag & OPOST) == (actual.c_oflag & OPOST) &&
           wanted.c_cc[VMIN] == actual.c_cc[VMIN] && wanted.c_cc[VTIME] == actual.c_cc[VTIME] &&
           ::cfgetospeed(&wanted) == ::cfgetospeed(&actual) &&
           ::cfgetispeed(&wanted) == ::cfgetispeed(&actual);
}

bool ApplyLineSettings(int fd, const sys::LineSettings& settings) {
    termios current{};
    if (::tcgetattr(fd, &current) != 0) {
        return false;
    }
    const std::optional<termios> wanted = TermiosForLineSettings(current, settings);
    if (!wanted || SetAttributes(fd, *wanted) != 0) {
        return false;
    }
    termios actual{};
    if (::tcgetattr(fd, &actual) != 0 || !TermiosTook(*wanted, actual)) {
        // Part of it may have taken: the line goes back to what it was.
        SetAttributes(fd, current);
        return false;
    }
    return SetModemLines(fd, ControlOf(settings.flags, kDtrControlShift) != kControlDisable,
                         ControlOf(settings.flags, kRtsControlShift) != kControlDisable);
}

} // namespace posix_platform
