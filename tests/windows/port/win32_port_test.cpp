// The seam on the real Win32 API on a real port: TARROWIN_TEST_PORT names a port ("COM34:")
// that a healthy simulator serves (check_windows_test.py starts it under Wine).

#include "modem/link_check.h"
#include "platform/system.h"
#include "platform/win32/serial_line/line_settings.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

std::u16string TestPort() {
    const char* port = std::getenv("TARROWIN_TEST_PORT");
    const std::string name = port != nullptr ? port : "";
    return std::u16string(name.begin(), name.end());
}

bool UnderWine() {
    const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class Win32Port : public testing::Test {
  protected:
    void SetUp() override {
        const std::u16string name = TestPort();
        ASSERT_FALSE(name.empty()) << "set TARROWIN_TEST_PORT to a port a simulator serves";
        m_port = sys::OpenDevice(name.c_str());
        ASSERT_NE(m_port, sys::kInvalidHandle) << sys::LastFailureReason();
    }
    void TearDown() override {
        if (m_port != sys::kInvalidHandle) {
            EXPECT_TRUE(sys::CloseHandle(m_port));
        }
    }

    sys::Handle m_port = sys::kInvalidHandle;
};

TEST(Win32LineSettings, TheRecordIsTheDcbBitForBit) {
    sys::LineSettings settings{};
    settings.length = sizeof(settings);
    settings.baudRate = 9600;
    settings.flags = sys::line::kBinary | sys::line::kOutxCtsFlow |
                     (sys::line::kControlEnable << sys::line::kDtrControlShift) |
                     (sys::line::kControlHandshake << sys::line::kRtsControlShift) |
                     sys::line::kAbortOnError;
    settings.xonLimit = 2048;
    settings.byteSize = 7;
    settings.parity = sys::line::kParityEven;
    settings.stopBits = sys::line::kTwoStopBits;
    settings.xonChar = 0x11;
    settings.eofChar = 0x01;
    const DCB dcb = win32_platform::DcbOfLineSettings(settings);
    EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
    EXPECT_EQ(dcb.BaudRate, 9600u);
    EXPECT_EQ(dcb.fBinary, 1u);
    EXPECT_EQ(dcb.fParity, 0u);
    EXPECT_EQ(dcb.fOutxCtsFlow, 1u);
    EXPECT_EQ(dcb.fOutxDsrFlow, 0u);
    EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
    EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_HANDSHAKE));
    EXPECT_EQ(dcb.fAbortOnError, 1u);
    EXPECT_EQ(dcb.fNull, 0u);
    EXPECT_EQ(dcb.XonLim, 2048);
    EXPECT_EQ(dcb.ByteSize, 7);
    EXPECT_EQ(dcb.Parity, EVENPARITY);
    EXPECT_EQ(dcb.StopBits, TWOSTOPBITS);
    EXPECT_EQ(dcb.XonChar, 0x11);
    EXPECT_EQ(dcb.EofChar, 0x01);
    const sys::LineSettings back = win32_platform::LineSettingsOfDcb(dcb);
    EXPECT_EQ(back.flags, settings.flags);
    EXPECT_EQ(back.eofChar, settings.eofChar);
}

TEST_F(Win32Port, LineSettingsReadBackAsApplied) {
    sys::LineSettings settings{};
    settings.length = sizeof(settings);
    ASSERT_TRUE(sys::GetLineSettings(m_port, &settings)) << sys::LastFailureReason();
    settings.baudRate = 9600;
    settings.byteSize = 8;
    settings.parity = sys::line::kParityNone;
    settings.stopBits = sys::line::kOneStopBit;
    settings.flags =
        sys::line::kBinary | (sys::line::kControlEnable << sys::line::kDtrControlShift);
    settings.eofChar = 0x01;
    ASSERT_TRUE(sys::SetLineSettings(m_port, &settings)) << sys::LastFailureReason();
    sys::LineSettings back{};
    back.length = sizeof(back);
    ASSERT_TRUE(sys::GetLineSettings(m_port, &back));
    EXPECT_EQ(back.baudRate, 9600u);
    EXPECT_EQ(back.byteSize, 8);
    EXPECT_EQ(back.parity, sys::line::kParityNone);
    EXPECT_EQ(back.stopBits, sys::line::kOneStopBit);
    EXPECT_EQ(back.eofChar, 0x01);
    // Wine reports DTR and RTS as enabled whatever was set; Windows reports what was set.
    const std::uint32_t lines = sys::line::kDtrControlMask | sys::line::kRtsControlMask;
    if (!UnderWine()) {
        EXPECT_EQ(back.flags, settings.flags);
    }
    EXPECT_EQ(back.flags & ~lines, settings.flags & ~lines);
}

TEST_F(Win32Port, QueueStatusCountsTheReplyAndPurgeDropsIt) {
    const sys::PortTimeouts timeouts{50, 3, 1000, 3, 1000};
    ASSERT_TRUE(sys::SetPortTimeouts(m_port, &timeouts));
    std::uint32_t written = 0;
    ASSERT_TRUE(sys::WritePort(m_port, LinkCheckProcedure().frame, kCommandFrameLength, &written));
    ASSERT_EQ(written, kCommandFrameLength);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::uint32_t errors = 0;
    sys::QueueStatus status{};
    ASSERT_TRUE(sys::ClearLineErrors(m_port, &errors, &status)) << sys::LastFailureReason();
    EXPECT_EQ(status.inQueue, 360u);
    ASSERT_TRUE(sys::PurgePort(m_port, sys::kPurgeInput));
    ASSERT_TRUE(sys::ClearLineErrors(m_port, &errors, &status));
    EXPECT_EQ(status.inQueue, 0u);
}

TEST_F(Win32Port, ReadEndsOnTheIntervalAfterTheReplyAndOnTheTotalWithout) {
    const sys::PortTimeouts timeouts{100, 0, 3000, 3, 1000};
    ASSERT_TRUE(sys::SetPortTimeouts(m_port, &timeouts));
    std::uint32_t written = 0;
    ASSERT_TRUE(sys::WritePort(m_port, LinkCheckProcedure().frame, kCommandFrameLength, &written));
    std::uint8_t buffer[511];
    std::uint32_t count = 0;
    Clock::time_point start = Clock::now();
    ASSERT_TRUE(sys::ReadPort(m_port, buffer, sizeof(buffer), &count));
    EXPECT_EQ(count, 360u);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2000)); // the interval ended it

    start = Clock::now();
    const bool read = sys::ReadPort(m_port, buffer, sizeof(buffer), &count);
    // Windows completes a read that its total limit ends with STATUS_TIMEOUT, a success, and
    // GetOverlappedResult says so; Wine's GetOverlappedResult reports that status as the
    // failure ERROR_TIMEOUT instead.
    if (UnderWine()) {
        EXPECT_FALSE(read);
        EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT)) << sys::LastFailureReason();
    } else {
        EXPECT_TRUE(read) << sys::LastFailureReason();
    }
    EXPECT_EQ(count, 0u);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(2900)); // the total limit
}

TEST_F(Win32Port, SecondOpenIsRefused) {
    if (UnderWine()) {
        GTEST_SKIP() << "share mode 0 does not stop a second open of a port under Wine";
    }
    const std::u16string name = TestPort();
    EXPECT_EQ(sys::OpenDevice(name.c_str()), sys::kInvalidHandle);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED))
        << sys::LastFailureReason();
}

} // namespace
