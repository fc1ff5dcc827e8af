// The report's error: the platform's reason when the port did not open, and only then.

#include "check_run.h"
#include "json_report.h"
#include "tests/fakes/fake_system.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

namespace {

CheckReport RunLink() {
    std::ostringstream progress;
    CheckOptions options;
    options.test = CheckTest::kLink;
    return RunCheck(options, progress);
}

TEST(CheckReportError, IsTheReasonOfAFailedOpenAndNothingElse) {
    fake::Reset();
    fake::Configure().deviceHandle = sys::kInvalidHandle;
    fake::Configure().failureReason = "cannot open /dev/ttyS1: Permission denied";
    const CheckReport failed = RunLink();
    EXPECT_EQ(failed.verdict, TestVerdict::kOpenFailed);
    EXPECT_EQ(failed.error, "cannot open /dev/ttyS1: Permission denied");
    EXPECT_EQ(nlohmann::json::parse(ReportJson(failed))["error"],
              "cannot open /dev/ttyS1: Permission denied");

    // A reason left from some earlier failure is no reason for a test that got past the open.
    fake::Reset();
    fake::Configure().failureReason = "the line hung up or failed while writing";
    const CheckReport silent = RunLink();
    EXPECT_EQ(silent.verdict, TestVerdict::kNoData);
    EXPECT_EQ(silent.error, "");
    EXPECT_TRUE(nlohmann::json::parse(ReportJson(silent))["error"].is_null());
}

} // namespace
