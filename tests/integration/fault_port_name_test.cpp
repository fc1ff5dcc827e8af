// Port names as a user may type them: every length from 0 to 100 characters, from every class
// of code points, with zero characters inside. Each gives a clean verdict without overflow
// (the suite also runs under AddressSanitizer) and maps to no file outside the lock folder.

#include "fault_fixture.h"
#include "tests/support/modem_sim_process.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace fault;

constexpr int kCom = 73;
constexpr int kLongest = 100;

struct CodePoints {
    const char* name;
    std::uint32_t first;
    std::uint32_t last;
};

const CodePoints kClasses[] = {
    {"ASCII", 0x01, 0x7F},
    {"Latin-1", 0x80, 0xFF},
    {"lone surrogates", 0xD800, 0xDFFF},
    {"beyond the basic plane", 0x10000, 0x10FFFF},
    {"beyond Unicode", 0x110000, 0x7FFFFFFF},
};

std::wstring Generate(const CodePoints& points, int length, std::mt19937& random) {
    std::uniform_int_distribution<std::uint32_t> pick(points.first, points.last);
    std::wstring name;
    for (int i = 0; i < length; ++i) {
        name.push_back(static_cast<wchar_t>(pick(random)));
    }
    return name;
}

// The name the port sees is the text before the first zero character.
bool NamesTheSimulator(const std::wstring& name) {
    std::wstring seen = name.substr(0, name.find(L'\0'));
    for (wchar_t& c : seen) {
        c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
    }
    return seen == PortName(kCom);
}

class PortNames : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_sim.Ready());
        m_owner.m_portName = PortName(kCom);
    }

    void ExpectCleanVerdict(const std::wstring& name) {
        m_owner.m_portName = name;
        const TestOutcome outcome = RunLinkCheck(m_owner);
        if (NamesTheSimulator(name)) {
            EXPECT_EQ(m_owner.m_result, kConfirmed);
        } else {
            EXPECT_EQ(outcome.verdict, TestVerdict::kOpenFailed);
            EXPECT_EQ(m_owner.m_result, kOpenFailed);
        }
        EXPECT_EQ(m_owner.m_port.m_hPort, sys::kInvalidHandle);
    }

    ModemSimProcess m_sim{kCom, {}};
    DeviceDirScope m_dir{m_sim.DeviceDir()};
    TestOwner m_owner;
};

TEST_F(PortNames, GeneratedNamesOfEveryLengthAndClass) {
    std::mt19937 random(20240611);
    for (const CodePoints& points : kClasses) {
        for (int length = 0; length <= kLongest; ++length) {
            const std::wstring name = Generate(points, length, random);
            SCOPED_TRACE(std::string(points.name) + ", length " + std::to_string(length));
            ExpectCleanVerdict(name);
        }
    }
}

TEST_F(PortNames, ZeroCharactersInsideEndTheName) {
    std::mt19937 random(7);
    for (int length = 1; length <= kLongest; ++length) {
        std::wstring name = Generate(kClasses[0], length, random);
        name[std::uniform_int_distribution<int>(0, length - 1)(random)] = L'\0';
        SCOPED_TRACE("random, length " + std::to_string(length));
        ExpectCleanVerdict(name);
    }
    // A real port name with anything after a zero: the part after it is never looked at.
    for (const int tail : {0, 1, 2, 30, kLongest - 7}) {
        std::wstring name = PortName(kCom) + L'\0' + Generate(kClasses[2], tail, random);
        SCOPED_TRACE("port name, zero, tail of " + std::to_string(tail));
        ExpectCleanVerdict(name);
    }
    ExpectCleanVerdict(std::wstring(L"com73:\0COM1:", 12));
}

// Names that would escape a folder if they were taken as paths.
TEST_F(PortNames, PathsInNamesMapToNoFileOutsideTheLockFolder) {
    const std::vector<std::wstring> names = {L"../../x", L"/tmp/x",  L"..",      L".", L"./x",
                                             L"COM73:/", L"COM7/..", L"\\..\\x", L"/"};
    const std::vector<std::string> escapes = {"/x",          "/var/x", "/run/x", "/var/lock/x",
                                              "/run/lock/x", "/tmp/x", "/dev/x"};
    for (const std::string& path : escapes) {
        ASSERT_FALSE(std::filesystem::exists(path)) << path << " exists before the test";
    }
    for (const std::wstring& name : names) {
        ExpectCleanVerdict(name);
    }
    for (const std::string& path : escapes) {
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
    }
    // Every port name that failed left the port usable.
    ExpectCleanVerdict(PortName(kCom));
}

} // namespace
