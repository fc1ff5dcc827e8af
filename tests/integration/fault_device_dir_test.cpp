// TARROWIN_DEVICE_DIR maps a port to whatever its link points at. Anything there that is not
// a serial line the user may open gives a clean open failure, and the open neither creates,
// truncates nor writes anything on the way.

#include "fault_fixture.h"
#include "tests/support/modem_sim_process.h"
#include "tests/support/peer_process.h"
#include "tests/support/temp_dir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <string>

namespace {

using namespace fault;
namespace fs = std::filesystem;

constexpr int kCom = 71;
constexpr long long kAtOnceMs = 2000;

std::set<std::string> Listing(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

std::string Content(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

enum class Target { kRegularFile, kDirectory, kFifo, kDangling, kNotATty, kPlainFileAsPort };

struct DeviceDirCase {
    const char* name;
    Target target;
};

// Names the case in test output; the default would print the padding bytes too.
void PrintTo(const DeviceDirCase& c, std::ostream* out) {
    *out << c.name;
}

class HostileDeviceDir : public testing::TestWithParam<DeviceDirCase> {
  protected:
    // com71 in the device folder, leading to `target` in a folder outside it.
    void Plant(Target target) {
        m_target = m_outside.Path() + "/target";
        const std::string port = m_devices.Path() + "/com" + std::to_string(kCom);
        switch (target) {
        case Target::kRegularFile:
            std::ofstream(m_target) << kKeep;
            break;
        case Target::kDirectory:
            fs::create_directory(m_target);
            break;
        case Target::kFifo:
            ASSERT_EQ(mkfifo(m_target.c_str(), 0600), 0);
            break;
        case Target::kDangling:
            break;
        case Target::kNotATty:
            m_target = "/dev/null";
            break;
        case Target::kPlainFileAsPort:
            std::ofstream(port) << kKeep;
            return;
        }
        fs::create_symlink(m_target, port);
    }

    static constexpr const char* kKeep = "nothing may change this\n";
    TempDir m_devices;
    TempDir m_outside;
    std::string m_target;
};

TEST_P(HostileDeviceDir, OpenFailsCleanlyAndTouchesNothing) {
    const Target target = GetParam().target;
    Plant(target);
    const DeviceDirScope dir(m_devices.Path());
    const auto devicesBefore = Listing(m_devices.Path());
    const auto outsideBefore = Listing(m_outside.Path());
    struct stat before {};
    lstat(m_target.c_str(), &before);
    TestOwner owner;
    owner.m_portName = PortName(kCom);

    const auto start = Clock::now();
    const TestOutcome outcome = RunLinkCheck(owner);

    EXPECT_EQ(outcome.verdict, TestVerdict::kOpenFailed);
    EXPECT_EQ(owner.m_result, kOpenFailed);
    // A FIFO without a writer must not keep the open waiting.
    EXPECT_LT(MsBetween(start, Clock::now()), kAtOnceMs);
    ExpectPortLeftClosed(owner);
    EXPECT_EQ(Listing(m_devices.Path()), devicesBefore);
    EXPECT_EQ(Listing(m_outside.Path()), outsideBefore);
    if (target == Target::kRegularFile || target == Target::kPlainFileAsPort) {
        const std::string file =
            target == Target::kRegularFile ? m_target : m_devices.Path() + "/com71";
        EXPECT_EQ(Content(file), kKeep);
    }
    if (target == Target::kRegularFile) {
        struct stat after {};
        lstat(m_target.c_str(), &after);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    }
    if (target == Target::kFifo) {
        const int reader = open(m_target.c_str(), O_RDONLY | O_NONBLOCK);
        char byte = 0;
        EXPECT_LE(read(reader, &byte, 1), 0) << "the command went into the FIFO";
        close(reader);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, HostileDeviceDir,
    testing::Values(DeviceDirCase{"LinkToRegularFile", Target::kRegularFile},
                    DeviceDirCase{"LinkToDirectory", Target::kDirectory},
                    DeviceDirCase{"LinkToFifo", Target::kFifo},
                    DeviceDirCase{"DanglingLink", Target::kDangling},
                    DeviceDirCase{"LinkToDeviceThatIsNoTty", Target::kNotATty},
                    DeviceDirCase{"RegularFileInPlaceOfTheLink", Target::kPlainFileAsPort}),
    [](const testing::TestParamInfo<DeviceDirCase>& info) { return info.param.name; });

// A serial line that the user has no right to open. Root may open anything, so as root the
// check runs as the unprivileged user "nobody", in a folder that user can reach.
TEST(DeviceDir, DeviceTheUserMayNotOpenFailsCleanly) {
    const int com = 72;
    ModemSimProcess sim(com, {});
    ASSERT_TRUE(sim.Ready());
    const std::string slave = fs::read_symlink(sim.LinkPath()).string();
    TempDir reachable;
    fs::permissions(reachable.Path(), fs::perms(0755));
    const std::string peer = reachable.Path() + "/port_peer";
    fs::copy_file(TARROWIN_PROGRAM_port_peer, peer);
    fs::create_symlink(slave, reachable.Path() + "/com" + std::to_string(com));
    const DeviceDirScope dir(reachable.Path());
    ASSERT_EQ(chmod(slave.c_str(), 0600), 0);

    // A lock folder of the user's own, so that the open gets as far as the device.
    const std::string locks = reachable.Path() + "/locks";
    fs::create_directory(locks);
    const EnvironmentScope lockDir("TARROWIN_LOCK_DIR", locks);

    std::vector<std::string> command{peer, "check", "COM72:", "1"};
    if (geteuid() == 0) {
        ASSERT_EQ(chown(locks.c_str(), 65534, 65534), 0);
        command.insert(command.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534",
                                         "--clear-groups", "--"});
    } else {
        ASSERT_EQ(chmod(slave.c_str(), 0), 0);
    }
    PeerProcess check(command);
    ASSERT_TRUE(check.WaitForExit(std::chrono::seconds(20))) << check.Output();
    const std::vector<std::string> lines = check.OutputLines();
    ASSERT_EQ(lines.size(), 1u) << check.Output();
    const std::size_t blank = lines[0].find(' ');
    ASSERT_NE(blank, std::string::npos);
    EXPECT_EQ(Wide(lines[0].substr(blank + 1)), kOpenFailed);
    EXPECT_LT(std::stoll(lines[0].substr(0, blank)), kAtOnceMs);
}

} // namespace
