// Opening a port by name: which names name a device, what a device must be, and exclusive
// use against the three ways Linux programs claim a serial line.

#include "exclusive_mode.h"
#include "platform/posix/discovery/port_routes.h"
#include "platform/posix/locks/uucp_lock.h"
#include "platform/system.h"
#include "tests/support/pty_pair.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool Exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

std::string HdbPid(pid_t pid) {
    char text[16];
    std::snprintf(text, sizeof(text), "%10d\n", static_cast<int>(pid));
    return text;
}

std::string Printable(const char16_t* name) {
    std::string text;
    for (; *name != 0; ++name) {
        char unit[8];
        std::snprintf(unit, sizeof(unit), *name < 0x80 ? "%c" : "\\x%04x", *name);
        text += unit;
    }
    return text;
}

std::string LockFileOf(const PtyPair& pty) {
    return "/var/lock/LCK.." + posix_platform::UucpLockNameOf(pty.SlavePath());
}

std::optional<std::string> DevicePathOf(const char16_t* name) {
    const std::optional<posix_platform::PortRoute> route = posix_platform::RouteOfPortName(name);
    return route ? std::optional<std::string>(route->path) : std::nullopt;
}

TEST(PlatformPortNames, NameTheDeviceOfTheirNumberOnly) {
    // No ports file of the user's may move a name elsewhere.
    TempDir noConfig;
    setenv("XDG_CONFIG_HOME", noConfig.Path().c_str(), 1);
    struct Case {
        const char16_t* name;
        std::optional<std::string> plain;
        std::optional<std::string> inDeviceDir;
    };
    const Case cases[] = {
        {u"COM1:", "/dev/ttyS0", "/devs/com1"},
        {u"com2:", "/dev/ttyS1", "/devs/com2"},
        {u"cOm9:", "/dev/ttyS8", "/devs/com9"},
        {u"COM10:", "/dev/ttyS9", "/devs/com10"},
        {u"COM255:", "/dev/ttyS254", "/devs/com255"},
        {u"", std::nullopt, std::nullopt},
        {u"COM", std::nullopt, std::nullopt},
        {u"COM:", std::nullopt, std::nullopt},
        {u"COM1", std::nullopt, std::nullopt},
        {u"COM0:", std::nullopt, std::nullopt},
        {u"COM01:", std::nullopt, std::nullopt},
        {u"COM-1:", std::nullopt, std::nullopt},
        {u"COM1::", std::nullopt, std::nullopt},
        {u"COM1: ", std::nullopt, std::nullopt},
        {u" COM1:", std::nullopt, std::nullopt},
        {u"COM1:/", std::nullopt, std::nullopt},
        {u"COM/1:", std::nullopt, std::nullopt},
        {u"COM1/../2:", std::nullopt, std::nullopt},
        {u"../COM1:", std::nullopt, std::nullopt},
        {u"LPT1:", std::nullopt, std::nullopt},
        {u"COM\x0661:", std::nullopt, std::nullopt}, // an Arabic-Indic digit one
        {u"COM\xFF11:", std::nullopt, std::nullopt}, // a full-width digit one
        {u"\xFF23OM1:", std::nullopt, std::nullopt}, // a full-width C
        {u"COM1\xD800", std::nullopt, std::nullopt}, // a lone surrogate
        {u"COM\xDC00:", std::nullopt, std::nullopt},
        {u"COM1234567890:", std::nullopt, std::nullopt},
    };
    for (const bool withDeviceDir : {false, true}) {
        if (withDeviceDir) {
            setenv("TARROWIN_DEVICE_DIR", "/devs", 1);
        } else {
            unsetenv("TARROWIN_DEVICE_DIR");
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(Printable(c.name));
            EXPECT_EQ(DevicePathOf(c.name), withDeviceDir ? c.inDeviceDir : c.plain);
        }
    }
    setenv("TARROWIN_DEVICE_DIR", "", 1);
    EXPECT_EQ(DevicePathOf(u"COM3:"), "/dev/ttyS2");
    EXPECT_EQ(DevicePathOf(nullptr), std::nullopt);
    unsetenv("XDG_CONFIG_HOME");
}

class PlatformOpenDevice : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_pty.Valid());
        setenv("TARROWIN_DEVICE_DIR", m_dir.Path().c_str(), 1);
    }

    std::string Link(int number) const { return m_dir.Path() + "/com" + std::to_string(number); }

    TempDir m_dir;
    PtyPair m_pty;
};

TEST_F(PlatformOpenDevice, NamesThatNameNoPortOpenNothing) {
    // A link that only a badly parsed name could reach.
    ASSERT_TRUE(m_pty.LinkAt(Link(1)));
    for (const char16_t* name : {u"COM1", u"COM01:", u"com1:x", u"COM1:/..", u"", u"COM\xD801:"}) {
        EXPECT_EQ(sys::OpenDevice(name), sys::kInvalidHandle);
    }
    EXPECT_EQ(sys::OpenDevice(nullptr), sys::kInvalidHandle);
    const sys::Handle port = sys::OpenDevice(u"com1:");
    EXPECT_NE(port, sys::kInvalidHandle);
    EXPECT_TRUE(sys::CloseHandle(port));
}

TEST_F(PlatformOpenDevice, RefusesWhatIsNoSerialLineAndLeavesItUntouched) {
    const std::string file = m_dir.Path() + "/settings.txt";
    { std::ofstream(file) << "keep me"; }
    const std::string directory = m_dir.Path() + "/folder";
    const std::string fifo = m_dir.Path() + "/fifo";
    const std::string missing = m_dir.Path() + "/missing";
    ASSERT_EQ(mkdir(directory.c_str(), 0755), 0);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const std::string targets[] = {file,        directory,   fifo,       missing,
                                   "/dev/null", "/dev/ptmx", "/dev/tty", "/dev/zero"};
    int number = 1;
    for (const std::string& target : targets) {
        SCOPED_TRACE(target);
        ASSERT_EQ(symlink(target.c_str(), Link(number).c_str()), 0);
        const std::u16string name = u"COM" + std::u16string(1, u'0' + number) + u":";
        EXPECT_EQ(sys::OpenDevice(name.c_str()), sys::kInvalidHandle);
        ++number;
    }
    EXPECT_EQ(ReadFile(file), "keep me");
    EXPECT_FALSE(Exists(missing));
    EXPECT_EQ(sys::OpenDevice(u"COM9:"), sys::kInvalidHandle); // no link at all
    EXPECT_FALSE(Exists(Link(9)));
}

TEST_F(PlatformOpenDevice, HoldsThePortUntilClosedAndTakesAllThreeClaims) {
    ASSERT_TRUE(m_pty.LinkAt(Link(5)));
    const sys::Handle port = sys::OpenDevice(u"COM5:");
    ASSERT_NE(port, sys::kInvalidHandle);
    EXPECT_EQ(sys::OpenDevice(u"COM5:"), sys::kInvalidHandle);

    EXPECT_EQ(ReadFile(LockFileOf(m_pty)), HdbPid(getpid()));
    ExpectExclusiveMode(m_pty.Slave(), true);
    const int other = open(m_pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0); // root may open an exclusive tty
    EXPECT_NE(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);

    EXPECT_TRUE(sys::CloseHandle(port));
    EXPECT_FALSE(sys::CloseHandle(port));
    EXPECT_FALSE(Exists(LockFileOf(m_pty)));
    ExpectExclusiveMode(m_pty.Slave(), false);

    const sys::Handle again = sys::OpenDevice(u"COM5:");
    EXPECT_NE(again, sys::kInvalidHandle);
    EXPECT_NE(again, port);
    sys::CloseHandle(again);
}

// Each claim of another program refuses the open, with its reason; exclusive mode alone,
// which a killed program leaves on a pseudo-terminal, is stale and taken over.
TEST_F(PlatformOpenDevice, AnyClaimHeldElsewhereRefusesTheOpen) {
    ASSERT_TRUE(m_pty.LinkAt(Link(6)));
    const std::string device = m_pty.SlavePath();
    ASSERT_EQ(ioctl(m_pty.Slave(), TIOCEXCL), 0);

    // flock on another open of the tty.
    const int other = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(sys::OpenDevice(u"COM6:"), sys::kInvalidHandle);
    EXPECT_EQ(sys::LastFailureReason(),
              device + " is in use: another program holds its lock (flock)");
    close(other);
    EXPECT_FALSE(Exists(LockFileOf(m_pty)));

    // A UUCP lock of a live process.
    const pid_t live = fork();
    ASSERT_GE(live, 0);
    if (live == 0) {
        pause();
        _exit(0);
    }
    { std::ofstream(LockFileOf(m_pty)) << HdbPid(live); }
    EXPECT_EQ(sys::OpenDevice(u"COM6:"), sys::kInvalidHandle);
    EXPECT_EQ(sys::LastFailureReason(), "Device " + device + " is locked by process " +
                                            std::to_string(live) + " (" + LockFileOf(m_pty) + ")");
    EXPECT_EQ(ReadFile(LockFileOf(m_pty)), HdbPid(live));
    kill(live, SIGKILL);
    waitpid(live, nullptr, 0);

    // The same lock and the exclusive mode, their process gone, are stale: taken over, and
    // both are given up at close.
    const sys::Handle port = sys::OpenDevice(u"COM6:");
    ASSERT_NE(port, sys::kInvalidHandle);
    EXPECT_EQ(ReadFile(LockFileOf(m_pty)), HdbPid(getpid()));
    sys::CloseHandle(port);
    EXPECT_FALSE(Exists(LockFileOf(m_pty)));
    ExpectExclusiveMode(m_pty.Slave(), false);
}

TEST(PlatformUucpLockNames, FollowMinicom) {
    EXPECT_EQ(posix_platform::UucpLockNameOf("/dev/ttyS1"), "ttyS1");
    EXPECT_EQ(posix_platform::UucpLockNameOf("/dev/pts/5"), "pts_5");
    EXPECT_EQ(posix_platform::UucpLockNameOf("/dev/serial/by-id/usb-x"), "serial_by-id_usb-x");
    EXPECT_EQ(posix_platform::UucpLockNameOf("/srv/ports/ttyQ"), "ttyQ");
}

} // namespace
