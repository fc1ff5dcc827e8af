// A thousand link checks and a thousand status queries on one CComPort against the
// simulator: descriptors, memory and lock files must be where they were after the first runs.

#include "modem/link_check.h"
#include "modem/owner_fields.h"
#include "modem/status_query.h"
#include "tests/support/modem_sim_process.h"
#include "tests/support/resource_probe.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int kRunsEach = 1000;
constexpr int kWarmUpRuns = 10;
// Resident memory moves by a few pages as the allocator and the kernel see fit; a leak of a
// reply buffer or a token per run would grow it by far more over 2000 runs.
constexpr long kPageNoiseKiB = 64;

// Keeps no history of what it showed, so the soak measures the port and the tests alone.
struct SoakOwner : OwnerFields {
    bool ReadControls() { return true; }
    bool UpdateControls() { return true; }
};

std::string Hex(const std::wstring& name) {
    std::string hex;
    for (const wchar_t c : name) {
        char unit[8];
        std::snprintf(unit, sizeof(unit), "%04x", static_cast<unsigned>(c));
        hex += unit;
    }
    return hex;
}

// The lock files that runs on this port may leave: its named mutex, the UUCP lock of its
// device and our temporary lock files.
std::vector<std::string> LockFilesOf(const ModemSimProcess& sim) {
    char resolved[PATH_MAX];
    std::string device = realpath(sim.LinkPath().c_str(), resolved) != nullptr ? resolved + 5 : "";
    for (char& c : device) {
        c = c == '/' ? '_' : c;
    }
    return {"mutex-" + Hex(sim.PortName()), "LCK.." + device,
            "LTMP." + std::to_string(getpid()) + "."};
}

TEST(Soak, TwoThousandRunsOnOnePortLeaveNothingBehind) {
    ModemSimProcess sim(59, {});
    ASSERT_TRUE(sim.Ready());
    setenv("TARROWIN_DEVICE_DIR", sim.DeviceDir().c_str(), 1);
    const std::vector<std::string> lockFiles = LockFilesOf(sim);
    SoakOwner owner;
    owner.m_portName = sim.PortName();

    ResourceFigures warm;
    for (int run = 0; run < 2 * kRunsEach; ++run) {
        const bool link = run % 2 == 0;
        const TestOutcome outcome = link ? RunLinkCheck(owner) : RunStatusQuery(owner);
        ASSERT_EQ(outcome.verdict,
                  link ? TestVerdict::kLinkConfirmed : TestVerdict::kStatusReported)
            << "run " << run;
        ASSERT_EQ(owner.m_port.m_hPort, sys::kInvalidHandle) << "run " << run;
        if (run + 1 == kWarmUpRuns) {
            warm = MeasureResources(lockFiles);
        }
    }
    const ResourceFigures end = MeasureResources(lockFiles);

    std::printf("after %d runs: %s\nafter %d runs: %s\n", kWarmUpRuns, Describe(warm).c_str(),
                2 * kRunsEach, Describe(end).c_str());
    RecordProperty("warm", Describe(warm));
    RecordProperty("end", Describe(end));
    EXPECT_EQ(end.openDescriptors, warm.openDescriptors);
    EXPECT_EQ(end.lockFiles, warm.lockFiles);
    EXPECT_LE(end.anonymousKiB, warm.anonymousKiB + kPageNoiseKiB);
    EXPECT_LE(end.residentKiB, warm.residentKiB + kPageNoiseKiB);
}

} // namespace
