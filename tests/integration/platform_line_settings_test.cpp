// Line settings on a real pseudo-terminal: what reaches termios, what reads back, and what
// is refused rather than replaced by something near it.

#include "platform/system.h"
#include "tests/support/pty_pair.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <termios.h>

namespace {

using namespace sys::line;

constexpr std::uint32_t kDtrOn = kControlEnable << kDtrControlShift;
constexpr std::uint32_t kRtsOn = kControlEnable << kRtsControlShift;
constexpr std::uint32_t kRtsHandshake = kControlHandshake << kRtsControlShift;

sys::LineSettings Record(std::uint32_t baud, std::uint8_t stopBits, std::uint32_t flags) {
    sys::LineSettings settings{};
    settings.length = sizeof(settings);
    settings.baudRate = baud;
    settings.flags = flags;
    settings.xonLimit = 2048;
    settings.xoffLimit = 512;
    settings.byteSize = 8;
    settings.parity = kParityNone;
    settings.stopBits = stopBits;
    settings.xonChar = 0x11;
    settings.xoffChar = 0x13;
    settings.errorChar = '?';
    settings.eofChar = 0x01;
    settings.evtChar = 0x7E;
    return settings;
}

bool SameRecord(const sys::LineSettings& a, const sys::LineSettings& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}

class PlatformLineSettings : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_pty.Valid());
        ASSERT_TRUE(m_pty.LinkAt(m_dir.Path() + "/com2"));
        setenv("TARROWIN_DEVICE_DIR", m_dir.Path().c_str(), 1);
        m_port = sys::OpenDevice(u"COM2:");
        ASSERT_NE(m_port, sys::kInvalidHandle);
    }
    void TearDown() override { sys::CloseHandle(m_port); }

    // Whether the system keeps `speed` on the line: qemu-user 7.2 drops the speeds past
    // 460800 baud on their way to the kernel.
    bool SystemKeeps(speed_t speed) const {
        termios attributes = Attributes();
        const termios before = attributes;
        cfsetospeed(&attributes, speed);
        cfsetispeed(&attributes, speed);
        tcsetattr(m_pty.Slave(), TCSANOW, &attributes);
        const termios after = Attributes();
        const bool kept = cfgetospeed(&after) == speed;
        tcsetattr(m_pty.Slave(), TCSANOW, &before);
        return kept;
    }

    termios Attributes() const {
        termios attributes{};
        tcgetattr(m_pty.Slave(), &attributes);
        return attributes;
    }

    sys::LineSettings ReadBack() const {
        sys::LineSettings settings{};
        settings.length = sizeof(settings);
        EXPECT_TRUE(sys::GetLineSettings(m_port, &settings));
        return settings;
    }

    TempDir m_dir;
    PtyPair m_pty;
    sys::Handle m_port = sys::kInvalidHandle;
};

TEST_F(PlatformLineSettings, AppliedRecordsReadBackWholeAndReachTermios) {
    struct Case {
        sys::LineSettings record;
        speed_t speed;
        bool twoStopBits;
        bool hardwareFlow;
    };
    const Case cases[] = {
        {Record(9600, kOneStopBit, kBinary | kDtrOn), B9600, false, false},
        {Record(115200, kTwoStopBits, kBinary | kDtrOn | kOutxCtsFlow | kRtsHandshake), B115200,
         true, true},
        {Record(4000000, kOneStopBit, kBinary | kDtrOn | kRtsOn | kParityCheck), B4000000, false,
         false},
        {Record(50, kTwoStopBits, kBinary), B50, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record.baudRate);
        if (!SystemKeeps(c.speed)) {
            // The speed cannot take here: refused, never reported as set.
            std::fprintf(stderr, "gap: this system does not keep %u baud on a line\n",
                         c.record.baudRate);
            EXPECT_FALSE(sys::SetLineSettings(m_port, &c.record));
            continue;
        }
        ASSERT_TRUE(sys::SetLineSettings(m_port, &c.record));
        EXPECT_TRUE(SameRecord(ReadBack(), c.record));

        const termios attributes = Attributes();
        EXPECT_EQ(cfgetospeed(&attributes), c.speed);
        EXPECT_EQ(cfgetispeed(&attributes), c.speed);
        EXPECT_EQ(attributes.c_cflag & CSIZE, tcflag_t{CS8});
        EXPECT_EQ((attributes.c_cflag & CSTOPB) != 0, c.twoStopBits);
        EXPECT_EQ((attributes.c_cflag & CRTSCTS) != 0, c.hardwareFlow);
        EXPECT_EQ((attributes.c_iflag & INPCK) != 0, (c.record.flags & kParityCheck) != 0);
        EXPECT_EQ(attributes.c_cflag & (CLOCAL | CREAD | HUPCL | PARENB), tcflag_t{CLOCAL | CREAD});
        EXPECT_EQ(attributes.c_iflag & (IXON | IXOFF | ICRNL | ISTRIP), tcflag_t{0});
        EXPECT_EQ(attributes.c_lflag & (ICANON | ECHO | ISIG), tcflag_t{0});
        EXPECT_EQ(attributes.c_oflag & OPOST, tcflag_t{0});
        EXPECT_EQ(attributes.c_cc[VMIN], 0);
        EXPECT_EQ(attributes.c_cc[VTIME], 0);
    }
}

TEST_F(PlatformLineSettings, RawModePassesEveryByteUnchanged) {
    termios cooked = Attributes();
    cooked.c_iflag |= ICRNL | IXON;
    cooked.c_oflag |= OPOST | ONLCR;
    cooked.c_lflag |= ICANON | ECHO | ISIG;
    ASSERT_EQ(tcsetattr(m_pty.Slave(), TCSANOW, &cooked), 0);
    const sys::LineSettings record = Record(9600, kOneStopBit, kBinary | kDtrOn);
    ASSERT_TRUE(sys::SetLineSettings(m_port, &record));
    const sys::PortTimeouts timeouts{50, 0, 1000, 0, 1000};
    ASSERT_TRUE(sys::SetPortTimeouts(m_port, &timeouts));

    const std::string bytes("a\r\nb\x03\x11\x13\x7f\xff", 9);
    ASSERT_TRUE(m_pty.SendFromMaster(bytes));
    char buffer[16] = {};
    std::uint32_t count = 0;
    ASSERT_TRUE(sys::ReadPort(m_port, buffer, static_cast<std::uint32_t>(bytes.size()), &count));
    EXPECT_EQ(std::string(buffer, count), bytes);

    std::uint32_t written = 0;
    ASSERT_TRUE(
        sys::WritePort(m_port, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &written));
    EXPECT_EQ(m_pty.ReceiveAtMaster(bytes.size() + 4, 300), bytes);
}

TEST_F(PlatformLineSettings, ImpossibleRecordsAreRefusedAndLeaveTheLastOneInPlace) {
    const sys::LineSettings good = Record(19200, kOneStopBit, kBinary | kDtrOn);
    ASSERT_TRUE(sys::SetLineSettings(m_port, &good));

    auto with = [&good](auto change) {
        sys::LineSettings record = good;
        change(record);
        return record;
    };
    const sys::LineSettings refused[] = {
        with([](sys::LineSettings& r) { r.stopBits = kOneAndHalfStopBits; }),
        with([](sys::LineSettings& r) { r.stopBits = 3; }),
        with([](sys::LineSettings& r) { r.baudRate = 14400; }), // no such termios rate
        with([](sys::LineSettings& r) { r.baudRate = 9601; }),
        with([](sys::LineSettings& r) { r.baudRate = 0; }),
        with([](sys::LineSettings& r) { r.byteSize = 4; }),
        with([](sys::LineSettings& r) { r.byteSize = 9; }),
        with([](sys::LineSettings& r) { r.parity = 5; }),
        with([](sys::LineSettings& r) { r.flags |= kOutX; }),
        with([](sys::LineSettings& r) { r.flags |= kInX; }),
        with([](sys::LineSettings& r) { r.flags |= kOutxDsrFlow; }),
        with([](sys::LineSettings& r) { r.flags |= kOutxCtsFlow; }),  // CTS without RTS
        with([](sys::LineSettings& r) { r.flags |= kRtsHandshake; }), // RTS without CTS
        with([](sys::LineSettings& r) {
            r.flags = (r.flags & ~kDtrControlMask) | (kControlHandshake << kDtrControlShift);
        }),
        // A pseudo-terminal carries 8 bits without parity only: these do not read back.
        with([](sys::LineSettings& r) { r.byteSize = 7; }),
        with([](sys::LineSettings& r) { r.parity = kParityEven; }),
        with([](sys::LineSettings& r) { r.parity = kParityMark; }),
    };
    for (const sys::LineSettings& record : refused) {
        SCOPED_TRACE(testing::Message()
                     << "baud " << record.baudRate << " size " << int{record.byteSize} << " parity "
                     << int{record.parity} << " stop " << int{record.stopBits} << " flags "
                     << record.flags);
        EXPECT_FALSE(sys::SetLineSettings(m_port, &record));
        EXPECT_TRUE(SameRecord(ReadBack(), good));
        const termios attributes = Attributes();
        EXPECT_EQ(cfgetospeed(&attributes), speed_t{B19200});
    }
}

} // namespace
