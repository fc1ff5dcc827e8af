#pragma once

// Pieces shared by the fault tests: the port's state after a run, timing, and the environment
// variable that maps port names to devices.

#include "modem/link_check.h"
#include "modem/status_query.h"
#include "platform/logger/logger_model.h"
#include "port/port_power.h"
#include "tests/support/test_owner.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

namespace fault {

using Clock = std::chrono::steady_clock;

inline const std::wstring kOpenFailed =
    L"Failed opening port. Be sure the Morvane has the port closed!";
inline const std::wstring kWriteFailed = L"Failed writing command to port. ";
inline const std::wstring kNoData = L"Communication error! No data received from sensor!";
inline const std::wstring kConfirmed = L"Communication confirmed!";
inline const std::wstring kMismatch = L"Communication error! Sensor output:\r\n";
inline const std::wstring kUnparsed = L"Failed parsing all fields. Sensor output:\r\n";
// The simulator's status reply, as the worked example of the status report.
inline const std::string kStatusReply = "3000 0 5 6 7 -0001 1 8 9 10 123\r\n";
inline const std::wstring kStatusReport = L"Signal strength = 1095\r\n"
                                          L"Error number = 0 (no error)\r\n"
                                          L"Range = 12.300000 m\r\n"
                                          L"Comm failure reported! (-0001)\r\n"
                                          L"Modem baud: 300 bps\r\n"
                                          L"Sensor output:\r\n"
                                          L"3000 0 5 6 7 -0001 1 8 9 10 123\r\n";

inline std::wstring Wide(const std::string& bytes) {
    std::wstring text;
    for (const char c : bytes) {
        text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
    }
    return text;
}

inline std::string LinkPattern() {
    return {LinkTestPattern(), LinkTestPattern() + kLinkPatternLength};
}

inline std::wstring PortName(int comNumber) {
    return L"COM" + std::to_wstring(comNumber) + L":";
}

inline long long MsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

// CPU time the process has used so far, user and system.
inline long long CpuMs() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) {
        return static_cast<long long>(t.tv_sec) * 1000 + t.tv_usec / 1000;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// Sets an environment variable for the scope and puts the earlier value back after.
class EnvironmentScope {
  public:
    EnvironmentScope(const char* variable, const std::string& value) : m_variable(variable) {
        if (const char* earlier = std::getenv(variable)) {
            m_earlier = earlier;
        }
        setenv(variable, value.c_str(), 1);
    }
    ~EnvironmentScope() {
        if (m_earlier) {
            setenv(m_variable, m_earlier->c_str(), 1);
        } else {
            unsetenv(m_variable);
        }
    }
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;

  private:
    const char* m_variable;
    std::optional<std::string> m_earlier;
};

// Points TARROWIN_DEVICE_DIR somewhere for the scope.
class DeviceDirScope : public EnvironmentScope {
  public:
    explicit DeviceDirScope(const std::string& directory)
        : EnvironmentScope("TARROWIN_DEVICE_DIR", directory) {}
};

// What every run must leave behind, whatever its verdict: the port closed and, when the open
// got as far as the power switch, switched off again.
template <class Owner> void ExpectPortLeftClosed(const Owner& owner) {
    EXPECT_EQ(owner.m_port.m_hPort, sys::kInvalidHandle);
    EXPECT_EQ(owner.m_port.m_nPowerState, kPowerOff);
    EXPECT_EQ(logger::ModelPowerState(PortDeviceBit(owner.m_port.m_szName)), kPowerOff);
}

} // namespace fault
