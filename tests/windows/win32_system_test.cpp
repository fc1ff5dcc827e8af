// The seam on the real Win32 API where no port is needed: named mutexes between threads
// (ownership is a thread's on Windows), the handle kinds, and the failure reasons.

#include "platform/system.h"
#include "port/com_port.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// A mutex that another thread takes and leaves abandoned by ending without release. The
// test keeps a handle of its own: the last handle's close would end the mutex altogether.
class AbandonedByAThread {
  public:
    explicit AbandonedByAThread(const char16_t* name) : m_kept(sys::CreateNamedMutex(name)) {
        std::thread([name] {
            const sys::Handle mutex = sys::CreateNamedMutex(name);
            EXPECT_EQ(sys::WaitForObject(mutex, 0), sys::kWaitObject0);
            sys::CloseHandle(mutex);
        }).join();
    }
    ~AbandonedByAThread() { sys::CloseHandle(m_kept); }
    AbandonedByAThread(const AbandonedByAThread&) = delete;
    AbandonedByAThread& operator=(const AbandonedByAThread&) = delete;

  private:
    sys::Handle m_kept;
};

std::uint32_t WaitInAnotherThread(const char16_t* name, std::uint32_t milliseconds) {
    std::uint32_t result = sys::kWaitFailed;
    std::thread([&] {
        const sys::Handle mutex = sys::CreateNamedMutex(name);
        result = sys::WaitForObject(mutex, milliseconds);
        if (result == sys::kWaitObject0 || result == sys::kWaitAbandoned) {
            sys::ReleaseNamedMutex(mutex);
        }
        sys::CloseHandle(mutex);
    }).join();
    return result;
}

TEST(Win32NamedMutex, OwnedByOneThreadAtATimeAndCountedPerThread) {
    const sys::Handle mutex = sys::CreateNamedMutex(u"tarrowin-test-owned");
    ASSERT_NE(mutex, sys::kNullHandle);
    ASSERT_EQ(sys::WaitForObject(mutex, 0), sys::kWaitObject0);
    ASSERT_EQ(sys::WaitForObject(mutex, 0), sys::kWaitObject0);
    EXPECT_EQ(WaitInAnotherThread(u"tarrowin-test-owned", 50), sys::kWaitTimeout);
    EXPECT_TRUE(sys::ReleaseNamedMutex(mutex));
    EXPECT_EQ(WaitInAnotherThread(u"tarrowin-test-owned", 0), sys::kWaitTimeout);
    EXPECT_TRUE(sys::ReleaseNamedMutex(mutex));
    EXPECT_FALSE(sys::ReleaseNamedMutex(mutex));
    EXPECT_EQ(WaitInAnotherThread(u"tarrowin-test-owned", 0), sys::kWaitObject0);
    EXPECT_TRUE(sys::CloseHandle(mutex));
}

TEST(Win32NamedMutex, ThreadEndingWithoutReleaseLeavesItAbandoned) {
    const AbandonedByAThread died(u"tarrowin-test-abandoned");
    EXPECT_EQ(WaitInAnotherThread(u"tarrowin-test-abandoned", 0), sys::kWaitAbandoned);
    EXPECT_EQ(WaitInAnotherThread(u"tarrowin-test-abandoned", 0), sys::kWaitObject0);
}

// Closing a handle keeps ownership on Windows: Open must give an abandoned lock up itself.
TEST(Win32NamedMutex, OpenFailsOnAnAbandonedPortLockAndGivesItUp) {
    const AbandonedByAThread died(u"COM41:");
    CComPort port;
    port.m_szName[3] = u'4';
    port.m_szName[4] = u'1';
    port.m_szName[5] = u':';
    port.m_szName[6] = 0;
    EXPECT_FALSE(port.Open());
    EXPECT_EQ(WaitInAnotherThread(u"COM41:", 0), sys::kWaitObject0);
}

TEST(Win32Handles, OperationsOnTheWrongKindOfHandleFail) {
    const sys::Handle mutex = sys::CreateNamedMutex(u"tarrowin-test-kinds");
    ASSERT_NE(mutex, sys::kNullHandle);
    std::uint8_t byte = 0;
    std::uint32_t count = 7;
    EXPECT_FALSE(sys::ReadPort(mutex, &byte, 1, &count));
    EXPECT_FALSE(sys::PurgePort(mutex, sys::kPurgeInput));
    sys::LineSettings settings{};
    EXPECT_FALSE(sys::GetLineSettings(mutex, &settings));
    EXPECT_TRUE(sys::CloseHandle(mutex));
    // Closed, the invalid value (the process itself to Win32) and null name nothing of ours.
    for (const sys::Handle handle : {mutex, sys::kInvalidHandle, sys::kNullHandle}) {
        EXPECT_EQ(sys::WaitForObject(handle, 0), sys::kWaitFailed) << handle;
        EXPECT_FALSE(sys::CloseHandle(handle)) << handle;
        EXPECT_FALSE(sys::ReleaseNamedMutex(handle)) << handle;
    }
}

TEST(Win32FailureReason, NamesTheDeviceInTheSystemsWordsPerThread) {
    EXPECT_EQ(sys::OpenDevice(u"COM97:"), sys::kInvalidHandle);
    const std::string reason = sys::LastFailureReason();
    const std::string device = "cannot open \\\\.\\COM97: ";
    EXPECT_EQ(reason.substr(0, device.size()), device) << reason;
    EXPECT_GT(reason.size(), device.size() + 5) << reason;
    EXPECT_NE(reason.back(), '\n');

    std::string otherThread;
    std::thread([&] {
        sys::OpenDevice(u"COM2");
        otherThread = sys::LastFailureReason();
    }).join();
    EXPECT_EQ(otherThread, "'COM2' names no port (COM<n>: wanted)");
    EXPECT_EQ(sys::LastFailureReason(), reason);
}

TEST(Win32FailureReason, LockTimeOutSaysSo) {
    const sys::Handle mutex = sys::CreateNamedMutex(u"COM42:");
    ASSERT_EQ(sys::WaitForObject(mutex, 0), sys::kWaitObject0);
    std::string reason;
    std::thread([&] {
        const sys::Handle other = sys::CreateNamedMutex(u"COM42:");
        EXPECT_EQ(sys::WaitForObject(other, 10), sys::kWaitTimeout);
        reason = sys::LastFailureReason();
        sys::CloseHandle(other);
    }).join();
    EXPECT_EQ(reason, "the port lock \"COM42:\" is held by another process (waited 10 ms)");
    sys::ReleaseNamedMutex(mutex);
    sys::CloseHandle(mutex);
}

} // namespace
