#include "metrics_report.h"
#include "textfile.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

CheckReport StatusReport() {
    CheckReport report;
    report.test = CheckTest::kStatus;
    report.portName = L"COM2:";
    report.verdict = TestVerdict::kStatusReported;
    StatusFields status;
    status.complete = true;
    status.signalStrength = -5;
    status.errorNumber = 7;
    status.rangeReading = 123;
    status.commFailure = true;
    status.modemBaud = 1200;
    report.status = status;
    report.durationSeconds = 0.25;
    report.finishedAtSeconds = 1700000000.5;
    return report;
}

bool Has(const std::string& text, const std::string& line) {
    return text.find("\n" + line + "\n") != std::string::npos;
}

TEST(OpenMetrics, ReportsTheModemStatusAfterAFullReport) {
    const std::string text = ReportOpenMetrics(StatusReport());
    EXPECT_TRUE(Has(text, "tarrowin_check_success{port=\"COM2:\",test=\"status\"} 1")) << text;
    EXPECT_TRUE(Has(text, "tarrowin_modem_signal_strength{port=\"COM2:\"} -5"));
    EXPECT_TRUE(Has(text, "tarrowin_modem_error_number{port=\"COM2:\"} 7"));
    EXPECT_TRUE(Has(text, "tarrowin_modem_range_meters{port=\"COM2:\"} 12.3"));
    EXPECT_TRUE(Has(text, "tarrowin_modem_comm_failure{port=\"COM2:\"} 1"));
    EXPECT_TRUE(Has(text, "tarrowin_modem_baud_bps{port=\"COM2:\"} 1200"));
    EXPECT_TRUE(Has(text, "tarrowin_check_duration_seconds{port=\"COM2:\",test=\"status\"} 0.25"));
    EXPECT_TRUE(
        Has(text, "tarrowin_check_timestamp_seconds{port=\"COM2:\",test=\"status\"} 1700000000.5"));
}

TEST(OpenMetrics, VerdictIsAStateSetOverTheTestsKeywords) {
    CheckReport report = StatusReport();
    report.test = CheckTest::kLink;
    report.verdict = TestVerdict::kNoData;
    report.status.reset();
    const std::string text = ReportOpenMetrics(report);
    const std::string series = "tarrowin_check_verdict{port=\"COM2:\",test=\"link\",verdict=";
    EXPECT_TRUE(Has(text, series + "\"no-data\"} 1")) << text;
    for (const char* other : {"open-failed", "write-failed", "confirmed", "mismatch"}) {
        EXPECT_TRUE(Has(text, series + "\"" + other + "\"} 0")) << other;
    }
    EXPECT_EQ(text.find("verdict=\"reported\""), std::string::npos);
    EXPECT_EQ(text.find("tarrowin_modem_"), std::string::npos);
    EXPECT_TRUE(Has(text, "tarrowin_check_success{port=\"COM2:\",test=\"link\"} 0"));
}

TEST(OpenMetrics, LineLostIsAlwaysThereAndOneOnlyWhenTheLineWentAway) {
    CheckReport report = StatusReport();
    const std::string series = "tarrowin_check_line_lost{port=\"COM2:\",test=\"status\"} ";
    EXPECT_TRUE(Has(ReportOpenMetrics(report), series + "0"));
    report.lineLost = true;
    EXPECT_TRUE(Has(ReportOpenMetrics(report), series + "1"));
}

TEST(OpenMetrics, EscapesWhatALabelValueMustEscape) {
    CheckReport report = StatusReport();
    report.portName = L"a\"b\\c\nd\u00E9";
    const std::string text = ReportOpenMetrics(report);
    EXPECT_TRUE(Has(text, "tarrowin_modem_baud_bps{port=\"a\\\"b\\\\c\\nd\xC3\xA9\"} 1200"))
        << text;
}

TEST(OpenMetrics, NumbersIgnoreTheLocale) {
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
        GTEST_SKIP() << "no German locale";
    }
    const std::string text = ReportOpenMetrics(StatusReport());
    std::setlocale(LC_ALL, "C");
    EXPECT_TRUE(Has(text, "tarrowin_modem_range_meters{port=\"COM2:\"} 12.3")) << text;
}

struct FileNameCase {
    const char* name;
    std::string port;
    CheckTest test;
    std::string fileName;
};

class TextfileNames : public testing::TestWithParam<FileNameCase> {};

TEST_P(TextfileNames, AreOnePlainFileEach) {
    EXPECT_EQ(TextfileName(GetParam().port, GetParam().test), GetParam().fileName);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TextfileNames,
    testing::Values(
        FileNameCase{"com_port", "COM2:", CheckTest::kLink, "tarrowin_COM2_3A_link.prom"},
        FileNameCase{"dash_kept", "com-2", CheckTest::kStatus, "tarrowin_com-2_status.prom"},
        FileNameCase{"path_escaped", "../x", CheckTest::kLink, "tarrowin__2E_2E_2Fx_link.prom"},
        // '_' itself is escaped, so "a_3A" cannot pass for "a:".
        FileNameCase{"underscore_escaped", "a_3A", CheckTest::kLink, "tarrowin_a_5F3A_link.prom"},
        FileNameCase{"utf8_and_controls", "\xC3\xA9 \n", CheckTest::kLink,
                     "tarrowin__C3_A9_20_0A_link.prom"},
        FileNameCase{"empty_port", "", CheckTest::kStatus, "tarrowin__status.prom"}),
    [](const testing::TestParamInfo<FileNameCase>& info) { return info.param.name; });

} // namespace
