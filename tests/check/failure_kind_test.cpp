#include "failure_kind.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

// Reasons as the port and network layers word them, and the kind each must come to.
const std::pair<const char*, std::string_view> kOpenReasons[] = {
    {"cannot open /dev/ttyS1: Permission denied (not in group dialout: sudo adduser $USER "
     "dialout, then log in again)",
     failure_kind::kPermission},
    {"cannot open lock file /run/lock/tarrowin/mutex-0043: Permission denied",
     failure_kind::kPermission},
    {"cannot open /dev/pts/5: in use by screen (pid 4242)", failure_kind::kBusy},
    {"/dev/ttyUSB0 is in use: another program holds its lock (flock)", failure_kind::kBusy},
    {"the server at 127.0.0.1:2217 closed the connection (it sent \"Port already in use\")",
     failure_kind::kBusy},
    {"cannot open /dev/null: not a serial line", failure_kind::kNotSerial},
    {"cannot open /tmp/ports/com9: No such file or directory", failure_kind::kNoPort},
    {"the port name is longer than 7 characters", failure_kind::kNoPort},
    {"cannot connect to 127.0.0.1:2217: Connection refused", failure_kind::kRefused},
    {"cannot connect to gw-3.example.net:2217: Name or service not known",
     failure_kind::kUnreachable},
    {"cannot connect to 192.0.2.1:2217: no answer within 5000 ms", failure_kind::kUnreachable},
    {"cannot open rfc2217://127.0.0.1:2217: the server at 127.0.0.1:2217 refuses the COM port "
     "option (RFC 2217)",
     failure_kind::kNegotiation},
    {"lock folder /run/lock/tarrowin is not safe: owned by user 1000", failure_kind::kOpenFailed},
    // The same faults in Windows' words.
    {"cannot open \\\\.\\COM40: The system cannot find the file specified.", failure_kind::kNoPort},
    {"cannot open \\\\.\\COM10: Access is denied.", failure_kind::kPermission},
    {"cannot connect to 127.0.0.1:2217: No connection could be made because the target machine "
     "actively refused it.",
     failure_kind::kRefused},
};

CheckReport Report(TestVerdict verdict, bool lineLost = false) {
    CheckReport report;
    report.verdict = verdict;
    report.lineLost = lineLost;
    return report;
}

TEST(FailureKind, OpenFailuresComeToTheKindOfTheirReason) {
    for (const auto& [reason, kind] : kOpenReasons) {
        CheckReport report = Report(TestVerdict::kOpenFailed);
        report.error = reason;
        EXPECT_EQ(FailureKind(report), kind) << reason;
    }
}

TEST(FailureKind, VerdictsAndALostLine) {
    const std::pair<CheckReport, std::string_view> cases[] = {
        {Report(TestVerdict::kLinkConfirmed), ""},
        {Report(TestVerdict::kStatusReported), ""},
        {Report(TestVerdict::kNoData), failure_kind::kNoData},
        {Report(TestVerdict::kLinkMismatch), failure_kind::kMismatch},
        {Report(TestVerdict::kStatusUnparsed), failure_kind::kUnparsed},
        {Report(TestVerdict::kWriteFailed), failure_kind::kWriteFailed},
        // The same silence, but the line went away: the adapter is what to look at.
        {Report(TestVerdict::kNoData, true), failure_kind::kLineLost},
        {Report(TestVerdict::kLinkMismatch, true), failure_kind::kLineLost},
    };
    for (const auto& [report, kind] : cases) {
        EXPECT_EQ(FailureKind(report), kind) << VerdictKeyword(report.verdict);
    }
}

} // namespace
