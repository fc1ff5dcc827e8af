// The listing's own pieces in process: the group hint for a refused open, a pseudo-terminal
// that a port name leads to, its use by another claim, and the ports file's faults said once
// however often the port is opened.

#include "platform/port_discovery.h"
#include "platform/posix/devices/access_hint.h"
#include "platform/system.h"
#include "tests/support/pty_pair.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using posix_platform::DeniedDevice;
using posix_platform::GroupHint;

TEST(PlatformGroupHint, NamesTheGroupOnlyWhenBeingOutsideItIsWhyTheOpenFailed) {
    constexpr gid_t kDialout = 20;
    const std::vector<gid_t> outside = {1000, 24, 27};
    const std::vector<gid_t> inside = {1000, kDialout};
    // Plain values only: GCC 12 at -O2 takes a table of strings' clean-up for a read of them.
    struct Case {
        const char* name;
        int openError;
        mode_t mode;
        gid_t group;
        const char* groupName;
        bool inGroup;
        const char* hint;
    };
    const Case cases[] = {
        {"outside the group", EACCES, 020660, kDialout, "dialout", false, "(not in group dialout)"},
        {"a group without a name", EACCES, 020660, 4242, "", false, "(not in group 4242)"},
        {"in the group", EACCES, 020660, kDialout, "dialout", true, ""},
        {"the group may not write either", EACCES, 020640, kDialout, "dialout", false, ""},
        {"the group has no access", EACCES, 020600, 0, "root", false, ""},
        {"another error", EBUSY, 020660, kDialout, "dialout", false, ""},
        {"no such device", ENOENT, 0, 0, "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DeniedDevice device{c.openError, c.mode, c.group, c.groupName};
        EXPECT_EQ(GroupHint(device, c.inGroup ? inside : outside), c.hint);
    }
    EXPECT_EQ(posix_platform::WithGroupHint("Permission denied", EACCES, "/nonexistent/tty"),
              "Permission denied");
}

class PlatformPortDiscovery : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_pty.Valid());
        setenv("TARROWIN_DEVICE_DIR", m_devices.Path().c_str(), 1);
        setenv("XDG_CONFIG_HOME", m_config.Path().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TARROWIN_DEVICE_DIR");
        unsetenv("XDG_CONFIG_HOME");
    }

    const sys::SerialPortInfo* Listed(const sys::SerialPortListing& listing) const {
        const auto found = std::find_if(
            listing.ports.begin(), listing.ports.end(),
            [this](const sys::SerialPortInfo& p) { return p.device == m_pty.SlavePath(); });
        return found == listing.ports.end() ? nullptr : &*found;
    }

    std::string WritePortsFile(const std::string& text) {
        std::filesystem::create_directories(m_config.Path() + "/tarrowin");
        const std::string path = m_config.Path() + "/tarrowin/ports.conf";
        std::ofstream(path) << text;
        return path;
    }

    TempDir m_devices;
    TempDir m_config;
    PtyPair m_pty;
};

TEST_F(PlatformPortDiscovery, ListsAPseudoTerminalOnlyWhileAPortNameLeadsToIt) {
    EXPECT_EQ(Listed(sys::ListSerialPorts()), nullptr);
    ASSERT_TRUE(m_pty.LinkAt(m_devices.Path() + "/com12"));
    const sys::SerialPortListing listing = sys::ListSerialPorts();
    const sys::SerialPortInfo* port = Listed(listing);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->portName, "COM12:");
    EXPECT_EQ(port->portNameRule, "TARROWIN_DEVICE_DIR");
    EXPECT_EQ(port->driver, "pty_slave");
    EXPECT_FALSE(port->usb);
    EXPECT_EQ(port->use, sys::PortUse::kFree);
}

TEST_F(PlatformPortDiscovery, APortThatWeHoldOpenIsBusy) {
    ASSERT_TRUE(m_pty.LinkAt(m_devices.Path() + "/com13"));
    const sys::Handle port = sys::OpenDevice(u"COM13:");
    ASSERT_NE(port, sys::kInvalidHandle);
    const sys::SerialPortListing held = sys::ListSerialPorts();
    const sys::SerialPortInfo* listed = Listed(held);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->use, sys::PortUse::kBusy);
    EXPECT_EQ(listed->lockPid, getpid());
    EXPECT_TRUE(sys::CloseHandle(port));
    const sys::SerialPortListing closed = sys::ListSerialPorts();
    ASSERT_NE(Listed(closed), nullptr);
    EXPECT_EQ(Listed(closed)->use, sys::PortUse::kFree);
}

TEST_F(PlatformPortDiscovery, AFaultyLineIsSaidOnceHoweverOftenThePortOpens) {
    unsetenv("TARROWIN_DEVICE_DIR"); // while set, the folder stands for every port
    ASSERT_TRUE(m_pty.LinkAt(m_config.Path() + "/modem"));
    const std::string path =
        WritePortsFile("COM14: " + m_config.Path() + "/modem\nCOM15 /dev/ttyS0\n");
    testing::internal::CaptureStderr();
    for (int open = 0; open < 3; ++open) {
        const sys::Handle port = sys::OpenDevice(u"COM14:");
        EXPECT_NE(port, sys::kInvalidHandle);
        EXPECT_TRUE(sys::CloseHandle(port));
    }
    sys::ListSerialPorts();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, std::string(program_invocation_short_name) + ": " + path +
                        ":2: does not start with a port name such as COM5:; line skipped\n");
}

} // namespace
