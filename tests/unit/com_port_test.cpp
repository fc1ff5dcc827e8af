#include "port/com_port.h"

#include "port/port_power.h"
#include "tests/fakes/fake_system.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

namespace {

class ComPortTest : public testing::Test {
  protected:
    void SetUp() override { fake::Reset(); }

    // A port named COM2: whose earlier state is off, with the log cleared.
    void NameCom2(CComPort& port) {
        const char16_t name[] = u"COM2:";
        // The array's range includes the terminating null, so six units are copied.
        std::copy(std::begin(name), std::end(name), port.m_szName);
        // Reset comes last to drop the power query that the port's constructor logged; expected
        // sequences can then begin with Open's first call.
        fake::Reset();
    }

    // Copies the log from entry `first` to the end. A test notes the log size before a step and
    // passes it here to see just what that step added; `first` must not exceed the current size.
    static std::vector<std::string> LogFrom(std::size_t first) {
        const auto& log = fake::Log();
        return {log.begin() + static_cast<std::ptrdiff_t>(first), log.end()};
    }
};

// The calls of a successful Open on a closed port. The mutex is released right after OpenDevice,
// before the line is configured, while its handle is closed at the very end. The second number of
// LoggerSetDevicePower is the power state, here 0.
const std::vector<std::string> kOpenCom2FromOff = {
    "CreateNamedMutex COM2:",
    "WaitForObject 100 5000",
    "GetDevicePowerByName com2: 1",
    "LoggerSetDevicePower 64 0 32",
    "OpenDevice COM2:",
    "ReleaseNamedMutex 100",
    "SetQueueSizes 7 32768 32768",
    "GetLineSettings 7 28",
    "SetLineSettings 7",
    "LoggerApplyPortSetting 7 1",
    "SetPortTimeouts 7",
    "SetEventMask 7 0",
    "PurgePort 7 4",
    "PurgePort 7 8",
    "ClearLineErrors 7",
    "CloseHandle 100",
};

// The calls of a Close on an open port. Purging and clearing errors need the handle, so they come
// before CloseHandle, and the power goes to state 4 after it.
const std::vector<std::string> kCloseCom2 = {
    "PurgePort 7 4",
    "PurgePort 7 8",
    "ClearLineErrors 7",
    "CloseHandle 7",
    "LoggerSetDevicePower 64 4 32",
};

TEST_F(ComPortTest, ConstructionQueriesCom1AndSetsEveryDefault) {
    // Set before the port is built, because the constructor asks for the power state at once. The
    // value 3 must turn up in m_nPowerState below.
    fake::Configure().powerQueryState = 3;
    CComPort port;
    EXPECT_THAT(fake::Log(), ElementsAre("GetDevicePowerByName com1: 1"));
    EXPECT_EQ(port.m_hPort, sys::kInvalidHandle);
    EXPECT_EQ(std::u16string(port.m_szName), u"COM1:");
    EXPECT_EQ(port.m_dwBaudRate, 115200u);
    EXPECT_EQ(port.m_bHandshake, 1u);
    EXPECT_EQ(port.m_byDataBits, 8);
    EXPECT_EQ(port.m_byParity, 0);
    EXPECT_EQ(port.m_byStopBits, 0);
    EXPECT_EQ(port.m_dwLoggerPortSetting, 1u);
    EXPECT_EQ(port.m_timeouts.readInterval, 50u);
    EXPECT_EQ(port.m_timeouts.readTotalPerByte, 3u);
    EXPECT_EQ(port.m_timeouts.readTotalConstant, 500u);
    EXPECT_EQ(port.m_timeouts.writeTotalPerByte, 3u);
    EXPECT_EQ(port.m_timeouts.writeTotalConstant, 5000u);
    EXPECT_EQ(port.m_nPowerState, 3);
    EXPECT_EQ(port.m_nBytesWritten, 0u);
    EXPECT_EQ(port.m_nBytesRead, 0u);
}

TEST_F(ComPortTest, CloseOnANeverOpenedPortCallsNothing) {
    CComPort port;
    fake::Reset();
    // Closing a port that is not open counts as success.
    EXPECT_TRUE(port.Close());
    EXPECT_THAT(fake::Log(), IsEmpty());
}

TEST_F(ComPortTest, OpenRunsTheWholeSequenceAndHoldsTheLockOnlyAroundPowerAndOpen) {
    CComPort port;
    NameCom2(port);
    ASSERT_TRUE(port.Open());
    EXPECT_THAT(fake::Log(), ElementsAreArray(kOpenCom2FromOff));
    EXPECT_EQ(port.m_hPort, 7);
    EXPECT_EQ(port.m_nPowerState, kPowerFullOn);
}

TEST_F(ComPortTest, OpenOnAnOpenPortClosesAndPowersDownFirst) {
    CComPort port;
    NameCom2(port);
    ASSERT_TRUE(port.Open());
    // Marks the end of the first Open's log. The second Open must add a complete close, power-down
    // included, and then the same sequence as an Open from off.
    const std::size_t reopenStart = fake::Log().size();
    ASSERT_TRUE(port.Open());
    std::vector<std::string> expected = kCloseCom2;
    expected.insert(expected.end(), kOpenCom2FromOff.begin(), kOpenCom2FromOff.end());
    EXPECT_THAT(LogFrom(reopenStart), ElementsAreArray(expected));
}

TEST_F(ComPortTest, LockNotObtainedTouchesNeitherPowerNorDevice) {
    // Neither result grants the mutex, so the expected log closes its handle but has no
    // ReleaseNamedMutex.
    for (const std::uint32_t waitResult : {sys::kWaitTimeout, sys::kWaitFailed}) {
        CComPort port;
        NameCom2(port);
        fake::Configure().waitResult = waitResult;
        EXPECT_FALSE(port.Open());
        EXPECT_THAT(fake::Log(), ElementsAre("CreateNamedMutex COM2:", "WaitForObject 100 5000",
                                             "CloseHandle 100"))
            << "wait result " << waitResult;
        EXPECT_EQ(port.m_hPort, sys::kInvalidHandle);
    }
}

// A dead owner's mutex is ours after such a wait; Open fails on it but must not keep it.
TEST_F(ComPortTest, AbandonedLockIsGivenUpAndTouchesNeitherPowerNorDevice) {
    CComPort port;
    NameCom2(port);
    fake::Configure().waitResult = sys::kWaitAbandoned;
    EXPECT_FALSE(port.Open());
    EXPECT_THAT(fake::Log(), ElementsAre("CreateNamedMutex COM2:", "WaitForObject 100 5000",
                                         "ReleaseNamedMutex 100", "CloseHandle 100"));
    EXPECT_EQ(port.m_hPort, sys::kInvalidHandle);
}

TEST_F(ComPortTest, MutexThatCannotBeHadFailsWithoutWaiting) {
    CComPort port;
    NameCom2(port);
    // With a null handle there is nothing to wait on, release or close, so the log ends after the
    // first call.
    fake::Configure().mutexHandle = sys::kNullHandle;
    EXPECT_FALSE(port.Open());
    EXPECT_THAT(fake::Log(), ElementsAre("CreateNamedMutex COM2:"));
}

TEST_F(ComPortTest, DeviceNotOpenedRestoresThePowerStateAndReleasesTheLock) {
    CComPort port;
    NameCom2(port);
    // Starting from state 2 makes the restore visible: Open sets 0, OpenDevice fails, and 2 is set
    // again while the mutex is still held.
    fake::Configure().powerQueryState = 2;
    fake::Configure().deviceHandle = sys::kInvalidHandle;
    EXPECT_FALSE(port.Open());
    EXPECT_THAT(fake::Log(),
                ElementsAre("CreateNamedMutex COM2:", "WaitForObject 100 5000",
                            "GetDevicePowerByName com2: 1", "LoggerSetDevicePower 64 0 32",
                            "OpenDevice COM2:", "LoggerSetDevicePower 64 2 32",
                            "ReleaseNamedMutex 100", "CloseHandle 100"));
    EXPECT_EQ(port.m_hPort, sys::kInvalidHandle);
    EXPECT_EQ(port.m_nPowerState, 2);
}

TEST_F(ComPortTest, ConfigurationFailureClosesAndPowersDown) {
    struct Case {
        const char* what;
        // Points to the flag of the fake that this case turns off, so that one loop body can drive
        // each failure.
        bool fake::Behaviour::*failing;
        // The log line of the failing call itself; the close sequence must start right after it.
        const char* lastStepBeforeClose;
    };
    const Case cases[] = {
        {"settings not read", &fake::Behaviour::getLineSettingsOk, "GetLineSettings 7 28"},
        {"settings not applied", &fake::Behaviour::setLineSettingsOk, "SetLineSettings 7"},
        {"time-outs not applied", &fake::Behaviour::setTimeoutsOk, "SetPortTimeouts 7"},
    };
    for (const Case& c : cases) {
        CComPort port;
        // The reset in here also has to undo the flag turned off by the previous case, or that
        // earlier failure would strike first.
        NameCom2(port);
        fake::Configure().*c.failing = false;
        EXPECT_FALSE(port.Open()) << c.what;
        const auto& log = fake::Log();
        const auto step = std::find(log.begin(), log.end(), c.lastStepBeforeClose);
        ASSERT_NE(step, log.end()) << c.what;
        // The range runs from just after the failing call up to, but not including, the last
        // entry. For "SetLineSettings 7" it starts at "PurgePort 7 4" and ends at
        // "LoggerSetDevicePower 64 4 32". The last entry, the closing of the mutex handle, is
        // checked on its own below.
        EXPECT_THAT(std::vector<std::string>(step + 1, log.end() - 1), ElementsAreArray(kCloseCom2))
            << c.what;
        EXPECT_EQ(log.back(), "CloseHandle 100") << c.what;
        EXPECT_EQ(port.m_hPort, sys::kInvalidHandle) << c.what;
        EXPECT_EQ(port.m_nPowerState, kPowerOff) << c.what;
    }
}

TEST_F(ComPortTest, AppliedSettingsFollowTheLineParameters) {
    CComPort port;
    NameCom2(port);
    // The arguments are baud rate, data bits, parity, stop bits and handshake.
    port.SetLineParams(9600, 8, 0, 0, 0);
    ASSERT_TRUE(port.Open());
    const sys::LineSettings& s = fake::AppliedLineSettings();
    EXPECT_EQ(s.baudRate, 9600u);
    EXPECT_EQ(s.byteSize, 8);
    EXPECT_EQ(s.parity, 0);
    EXPECT_EQ(s.stopBits, 0);
    EXPECT_EQ(s.eofChar, 0x01);
    // The flags are compared as a whole, so a stray bit fails the test as surely as a missing one.
    EXPECT_EQ(s.flags,
              sys::line::kBinary | (sys::line::kControlEnable << sys::line::kDtrControlShift))
        << "CTS flow off, RTS off, DTR on, no parity check";

    // Parity 2 must bring in the parity check, and handshake 1 must bring in both CTS output flow
    // and RTS in handshake mode. The second Open closes the port first and applies the settings
    // anew.
    port.SetLineParams(19200, 7, 2, 2, 1);
    ASSERT_TRUE(port.Open());
    EXPECT_EQ(fake::AppliedLineSettings().flags,
              sys::line::kBinary | sys::line::kParityCheck | sys::line::kOutxCtsFlow |
                  (sys::line::kControlEnable << sys::line::kDtrControlShift) |
                  (sys::line::kControlHandshake << sys::line::kRtsControlShift));
}

TEST_F(ComPortTest, SettingsKeepFieldsOpenDoesNotOwn) {
    CComPort port;
    NameCom2(port);
    ASSERT_TRUE(port.Open());
    sys::LineSettings seeded = fake::AppliedLineSettings();
    seeded.xonChar = 0x11;
    seeded.xoffLimit = 512;
    seeded.flags |= sys::line::kOutX | sys::line::kNullStrip | (1u << 20);
    // Goes to the platform call directly, past the port object, so that the next Open finds these
    // values as the device's existing settings.
    ASSERT_TRUE(sys::SetLineSettings(7, &seeded));
    ASSERT_TRUE(port.Open());
    const sys::LineSettings& s = fake::AppliedLineSettings();
    EXPECT_EQ(s.xonChar, 0x11);
    EXPECT_EQ(s.xoffLimit, 512);
    // Open clears the XON/XOFF and null-strip flags, while the character, the limit and the
    // reserved bit seeded above survive.
    EXPECT_EQ(s.flags & (sys::line::kOutX | sys::line::kNullStrip), 0u);
    EXPECT_NE(s.flags & (1u << 20), 0u) << "reserved bits stay as read";
}

TEST_F(ComPortTest, ReadCountsOnlyWhatArrived) {
    CComPort port;
    NameCom2(port);
    ASSERT_TRUE(port.Open());
    std::uint8_t buffer[16] = {};
    // A read that gets nothing returns 0 and leaves the counter alone. Below, two bytes arriving
    // for a request of 16 count as 2.
    EXPECT_EQ(port.Read(buffer, 16), 0);
    EXPECT_EQ(port.m_nBytesRead, 0u);
    fake::Configure().reply = {'o', 'k'};
    EXPECT_EQ(port.Read(buffer, 16), 2);
    EXPECT_EQ(port.m_nBytesRead, 2u);
}

TEST_F(ComPortTest, ShortOrFailedWriteIsFalseButCountsTheFullLength) {
    CComPort port;
    NameCom2(port);
    ASSERT_TRUE(port.Open());
    const std::uint8_t frame[14] = {};
    // The fake takes 9 of the 14 bytes, yet the counter grows by 14, and the failed write after it
    // brings it to 28. The counter therefore shows what was requested, and the return value alone
    // tells whether it was written.
    fake::Configure().writeLimit = 9;
    EXPECT_FALSE(port.Write(frame, 14));
    EXPECT_EQ(port.m_nBytesWritten, 14u);
    fake::Configure().writeLimit = 14;
    fake::Configure().writeOk = false;
    EXPECT_FALSE(port.Write(frame, 14));
    EXPECT_EQ(port.m_nBytesWritten, 28u);
    fake::Configure().writeOk = true;
    EXPECT_TRUE(port.Write(frame, 14));
}

TEST_F(ComPortTest, DrainReadsWhatIsQueuedInOneRead) {
    CComPort port;
    NameCom2(port);
    ASSERT_TRUE(port.Open());
    // Drops the entries of Open, so that the log holds DrainInput's calls alone. It must come
    // before the queue length is configured.
    fake::Reset();
    fake::Configure().inQueue = 5;
    port.DrainInput();
    // The read asks for 5 bytes, the queue length set above, rather than a fixed buffer size.
    EXPECT_THAT(fake::Log(), ElementsAre("PurgePort 7 8", "ClearLineErrors 7", "ReadPort 7 5"));
}

TEST_F(ComPortTest, FailedCloseStillInvalidatesAndPowersDown) {
    CComPort port;
    NameCom2(port);
    ASSERT_TRUE(port.Open());
    // Close reports the failure but still gives up the handle and powers down, so a later Close or
    // the destructor does not act on the old handle.
    fake::Configure().closeOk = false;
    EXPECT_FALSE(port.Close());
    EXPECT_EQ(port.m_hPort, sys::kInvalidHandle);
    EXPECT_EQ(port.m_nPowerState, kPowerOff);
}

TEST_F(ComPortTest, DestructionClosesAnOpenPort) {
    {
        // The inner block ends the port's life before the log is checked, and the reset inside it
        // leaves just the destructor's calls.
        CComPort port;
        NameCom2(port);
        ASSERT_TRUE(port.Open());
        fake::Reset();
    }
    EXPECT_THAT(fake::Log(), ElementsAreArray(kCloseCom2));
}

} // namespace
