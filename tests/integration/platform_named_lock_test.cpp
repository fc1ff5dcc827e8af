// The system-wide named mutex within one process: lock files made safely from any name,
// ownership between handles and threads, and the timed wait.

#include "platform/system.h"
#include "tests/support/lock_folder.h"
#include "tests/support/system_handle.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

long MsSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// The lock file a name should have: its UTF-16 units in hex.
std::string LockFileOf(const std::u16string& name) {
    std::string path = LockFolderInUse() + "/mutex-";
    for (const char16_t unit : name) {
        char hex[5];
        std::snprintf(hex, sizeof(hex), "%04x", unit);
        path += hex;
    }
    return path;
}

ino_t InodeOf(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) ? status.st_ino : 0;
}

// A name of this process alone, so that tests running at the same time never share a lock;
// its lock file goes at scope end, once no handle is left, so that runs leave none behind.
class ScratchName {
  public:
    explicit ScratchName(const char16_t* base) : m_name(base) {
        for (const char c : std::to_string(getpid())) {
            m_name.push_back(static_cast<char16_t>(c));
        }
    }
    ~ScratchName() { unlink(LockFileOf(m_name).c_str()); }
    ScratchName(const ScratchName&) = delete;
    ScratchName& operator=(const ScratchName&) = delete;

    const std::u16string& Get() const { return m_name; }

  private:
    std::u16string m_name;
};

// A mutex handle for the length of a test.
class MutexHandle : public SystemHandle {
  public:
    explicit MutexHandle(const std::u16string& name)
        : SystemHandle(sys::CreateNamedMutex(name.c_str())) {}
};

TEST(PlatformNamedMutex, AnyNameBecomesOneHexNamedFileInTheLockDirectory) {
    const ScratchName scratch[] = {
        ScratchName(u"COM2:"),
        ScratchName(u"../../../tmp/escape"),
        ScratchName(u"/etc/passwd"),
        ScratchName(u"a/b\\c:*?"),
        ScratchName(u"\xD800 lone \xDFFF surrogates"),
    };
    for (const ScratchName& name : scratch) {
        MutexHandle mutex(name.Get());
        ASSERT_NE(mutex.Get(), sys::kNullHandle);
        EXPECT_EQ(sys::WaitForObject(mutex.Get(), 0), sys::kWaitObject0);
        EXPECT_TRUE(sys::ReleaseNamedMutex(mutex.Get()));
        EXPECT_NE(InodeOf(LockFileOf(name.Get())), 0u);
    }
    struct stat status {};
    const std::string escaped = "/tmp/escape" + std::to_string(getpid());
    EXPECT_NE(lstat(escaped.c_str(), &status), 0);

    // Handles come and go; the file stays the same one, never deleted and made anew.
    const ino_t inode = InodeOf(LockFileOf(scratch[0].Get()));
    for (int round = 0; round < 20; ++round) {
        MutexHandle mutex(scratch[0].Get());
        ASSERT_NE(mutex.Get(), sys::kNullHandle);
        ASSERT_EQ(sys::WaitForObject(mutex.Get(), 0), sys::kWaitObject0);
    }
    EXPECT_EQ(InodeOf(LockFileOf(scratch[0].Get())), inode);
}

TEST(PlatformNamedMutex, RefusesNamesTooLongForAFileAndNoName) {
    EXPECT_EQ(sys::CreateNamedMutex(std::u16string(61, u'x').c_str()), sys::kNullHandle);
    EXPECT_EQ(sys::CreateNamedMutex(nullptr), sys::kNullHandle);
    MutexHandle longest(std::u16string(60, u'y'));
    EXPECT_NE(longest.Get(), sys::kNullHandle);
}

TEST(PlatformNamedMutex, NeverFollowsOrTruncatesAPlantedFile) {
    const ScratchName scratch(u"planted");
    const std::u16string& name = scratch.Get();
    const std::string path = LockFileOf(name);
    TempDir victimDir;
    const std::string victim = victimDir.Path() + "/victim";
    { std::ofstream(victim) << "precious"; }
    MutexHandle made(u"make sure the directory exists");
    ASSERT_NE(made.Get(), sys::kNullHandle);

    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);
    EXPECT_EQ(sys::CreateNamedMutex(name.c_str()), sys::kNullHandle);
    unlink(path.c_str());
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    EXPECT_EQ(sys::CreateNamedMutex(name.c_str()), sys::kNullHandle); // and does not hang
    unlink(path.c_str());

    std::ifstream in(victim);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "precious");
}

TEST(PlatformNamedMutex, OneOwnerAtATimeAcrossHandles) {
    const ScratchName scratch(u"COM3:");
    const ScratchName otherScratch(u"COM4:");
    const std::u16string& name = scratch.Get();
    MutexHandle first(name);
    MutexHandle second(name);
    MutexHandle unrelated(otherScratch.Get());
    ASSERT_NE(first.Get(), sys::kNullHandle);
    ASSERT_NE(second.Get(), sys::kNullHandle);
    ASSERT_NE(first.Get(), second.Get());

    EXPECT_FALSE(sys::ReleaseNamedMutex(first.Get())); // not owned yet
    EXPECT_EQ(sys::WaitForObject(first.Get(), 0), sys::kWaitObject0);
    EXPECT_EQ(sys::WaitForObject(unrelated.Get(), 0), sys::kWaitObject0);

    const Clock::time_point start = Clock::now();
    EXPECT_EQ(sys::WaitForObject(second.Get(), 300), sys::kWaitTimeout);
    const long waited = MsSince(start);
    EXPECT_GE(waited, 290);
    EXPECT_LE(waited, 900);

    // The owner may take it again and then releases as often.
    EXPECT_EQ(sys::WaitForObject(first.Get(), 0), sys::kWaitObject0);
    EXPECT_TRUE(sys::ReleaseNamedMutex(first.Get()));
    EXPECT_EQ(sys::WaitForObject(second.Get(), 0), sys::kWaitTimeout);
    EXPECT_TRUE(sys::ReleaseNamedMutex(first.Get()));
    EXPECT_FALSE(sys::ReleaseNamedMutex(first.Get()));
    EXPECT_EQ(sys::WaitForObject(second.Get(), 0), sys::kWaitObject0);

    // Closing the owner's handle gives the mutex up.
    second.Close();
    EXPECT_EQ(sys::WaitForObject(first.Get(), 0), sys::kWaitObject0);
}

TEST(PlatformNamedMutex, WaiterGetsItSoonAfterTheRelease) {
    const ScratchName scratch(u"COM5:");
    const std::u16string& name = scratch.Get();
    MutexHandle owner(name);
    MutexHandle waiter(name);
    std::promise<void> owned;
    std::thread holder([&owner, &owned] {
        // Only the owning thread can release: it holds and releases on its own.
        sys::WaitForObject(owner.Get(), 0);
        owned.set_value();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        sys::ReleaseNamedMutex(owner.Get());
    });
    owned.get_future().wait();
    const Clock::time_point start = Clock::now();
    const std::clock_t cpuStart = std::clock();
    const std::uint32_t result = sys::WaitForObject(waiter.Get(), 5000);
    const long waited = MsSince(start);
    const double cpuMs = 1000.0 * static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    holder.join();
    EXPECT_EQ(result, sys::kWaitObject0);
    EXPECT_GE(waited, 150);
    EXPECT_LE(waited, 700);
    EXPECT_LT(cpuMs, 50.0); // a wait, not a spin
}

TEST(PlatformNamedMutex, ThreadsSharingOneHandleTakeTurns) {
    const ScratchName scratch(u"COM6:");
    MutexHandle mutex(scratch.Get());
    ASSERT_EQ(sys::WaitForObject(mutex.Get(), 0), sys::kWaitObject0);
    std::uint32_t otherResult = 0;
    bool otherReleaseOfMine = true;
    std::thread other([&] {
        otherReleaseOfMine = sys::ReleaseNamedMutex(mutex.Get());
        otherResult = sys::WaitForObject(mutex.Get(), 200);
    });
    other.join();
    EXPECT_FALSE(otherReleaseOfMine);
    EXPECT_EQ(otherResult, sys::kWaitTimeout);

    std::thread later([&] {
        otherResult = sys::WaitForObject(mutex.Get(), 2000);
        sys::ReleaseNamedMutex(mutex.Get());
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(sys::ReleaseNamedMutex(mutex.Get()));
    later.join();
    EXPECT_EQ(otherResult, sys::kWaitObject0);
}

} // namespace
