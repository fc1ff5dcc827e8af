#include "modem/status_query.h"

#include "modem/status_fields.h"
#include "modem/status_report.h"
#include "tests/fakes/fake_system.h"
#include "tests/support/test_owner.h"
#include "tests/unit/locale/german_locale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
const std::wstring kUnparsed = L"Failed parsing all fields. Sensor output:\r\n";

struct Evaluation {
    TestVerdict verdict;
    std::wstring result;
};

// As the sequence hands a reply over: the bytes, then a zero byte.
Evaluation Evaluate(const std::string& reply) {
    std::vector<std::uint8_t> buffer(reply.begin(), reply.end());
    buffer.push_back(0);
    Evaluation evaluation{TestVerdict::kNoData, L"stale"};
    evaluation.verdict = EvaluateStatusReply(buffer.data(), reply.size(), evaluation.result);
    return evaluation;
}

std::wstring Lines(std::initializer_list<const wchar_t*> lines) {
    std::wstring text;
    for (const wchar_t* line : lines) {
        text += line;
        text += L"\r\n";
    }
    return text;
}

// The report of the worked example up to the reply, with one line swapped where asked.
std::wstring ExampleReport(const wchar_t* signal = L"Signal strength = 1095",
                           const wchar_t* error = L"Error number = 0 (no error)",
                           const wchar_t* range = L"Range = 12.300000 m", bool failure = true,
                           const wchar_t* baud = L"Modem baud: 300 bps") {
    std::wstring report = Lines({signal, error, range});
    if (failure) {
        report += L"Comm failure reported! (-0001)\r\n";
    }
    return report + Lines({baud, L"Sensor output:"});
}

// Bytes below 0x80 and from 0xA0 on are their own code points in Windows-1252.
std::wstring Wide(const std::string& bytes) {
    std::wstring text;
    for (char byte : bytes) {
        text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(byte)));
    }
    return text;
}

TEST(StatusReplyTest, WorkedExampleReportsEveryFieldThenTheReply) {
    const Evaluation e = Evaluate("3000 0 5 6 7 -0001 1 8 9 10 123\r\n");
    EXPECT_EQ(e.verdict, TestVerdict::kStatusReported);
    EXPECT_EQ(e.result, L"Signal strength = 1095\r\n"
                        L"Error number = 0 (no error)\r\n"
                        L"Range = 12.300000 m\r\n"
                        L"Comm failure reported! (-0001)\r\n"
                        L"Modem baud: 300 bps\r\n"
                        L"Sensor output:\r\n"
                        L"3000 0 5 6 7 -0001 1 8 9 10 123\r\n");
}

TEST(StatusReplyTest, FieldsAreNumberedByBlankSeparatedWords) {
    const struct {
        const char* reply;
        TestVerdict verdict;
        std::wstring report;
    } cases[] = {
        {"3000 0 5 6 7 -0001 1 8 9 10\r\n", TestVerdict::kStatusUnparsed, kUnparsed},
        {"3000 0 5 6 7 -0001 1 8 9 10 123", TestVerdict::kStatusReported, ExampleReport()},
        {"   3000  0 5    6 7 -0001 1 8 9 10 123 \r\n", TestVerdict::kStatusReported,
         ExampleReport()},
        {"3000 0 5 6 7 -0001 1 8 9 10 123 456 -7 x\r\n", TestVerdict::kStatusReported,
         ExampleReport()},
        // Tabs and line ends are no blank: they stay inside their field.
        {"3000 0 5 6 7 -0001 1 8 9\t10 123\r\n", TestVerdict::kStatusUnparsed, kUnparsed},
        {"3000\r\n0 5 6 7 -0001 1 8 9 10 123 456", TestVerdict::kStatusReported,
         ExampleReport(L"Signal strength = 1095", L"Error number = 5 (error!)",
                       L"Range = 45.600000 m", false)},
        {"", TestVerdict::kStatusUnparsed, kUnparsed},
        {"           ", TestVerdict::kStatusUnparsed, kUnparsed},
    };
    for (const auto& c : cases) {
        const Evaluation e = Evaluate(c.reply);
        EXPECT_EQ(e.verdict, c.verdict) << c.reply;
        EXPECT_EQ(e.result, c.report + Wide(c.reply)) << c.reply;
    }
}

TEST(StatusReplyTest, FieldReadingsDriveEachLine) {
    const struct {
        const char* reply;
        std::wstring report;
    } cases[] = {
        {"3000 0 5 6 7 -1 1 8 9 10 123",
         ExampleReport(L"Signal strength = 1095", L"Error number = 0 (no error)",
                       L"Range = 12.300000 m", false)},
        {"3000 0 5 6 7 -0001x 1 8 9 10 123",
         ExampleReport(L"Signal strength = 1095", L"Error number = 0 (no error)",
                       L"Range = 12.300000 m", false)},
        {"3000 0 5 6 7 -0001 0 8 9 10 123",
         ExampleReport(L"Signal strength = 1095", L"Error number = 0 (no error)",
                       L"Range = 12.300000 m", true, L"Modem baud: 1200 bps")},
        {"3000 0 5 6 7 -0001 -0x 8 9 10 123",
         ExampleReport(L"Signal strength = 1095", L"Error number = 0 (no error)",
                       L"Range = 12.300000 m", true, L"Modem baud: 1200 bps")},
        {"3000 0 5 6 7 -0001 baud 8 9 10 123",
         ExampleReport(L"Signal strength = 1095", L"Error number = 0 (no error)",
                       L"Range = 12.300000 m", true, L"Modem baud: 1200 bps")},
        {"3000 0 5 6 7 -0001 -3 8 9 10 123", ExampleReport()},
        {"3000 none 5 6 7 -0001 1 8 9 10 123", ExampleReport()},
        {"3000 +17x 5 6 7 -0001 1 8 9 10 123",
         ExampleReport(L"Signal strength = 1095", L"Error number = 17 (error!)")},
        {"3000 -2 5 6 7 -0001 1 8 9 10 123",
         ExampleReport(L"Signal strength = 1095", L"Error number = -2 (error!)")},
        {"3000 0 5 6 7 -0001 1 8 9 10 m",
         ExampleReport(L"Signal strength = 1095", L"Error number = 0 (no error)",
                       L"Range = 0.000000 m")},
        {"3000 0 5 6 7 -0001 1 8 9 10 -5",
         ExampleReport(L"Signal strength = 1095", L"Error number = 0 (no error)",
                       L"Range = -0.500000 m")},
        {"5000 0 5 6 7 -0001 1 8 9 10 123", ExampleReport(L"Signal strength = -905")},
        {"x 0 5 6 7 -0001 1 8 9 10 123", ExampleReport(L"Signal strength = 4095")},
        // Only the C locale's white space leads a number: a no-break space (0xA0) ends it.
        {"\t\v\f\r\n95 0 5 6 7 -0001 1 8 9 10 123", ExampleReport(L"Signal strength = 4000")},
        {"\xA0"
         "95 0 5 6 7 -0001 1 8 9 10 123",
         ExampleReport(L"Signal strength = 4095")},
        {"- 0 5 6 7 -0001 1 8 9 10 123", ExampleReport(L"Signal strength = 4095")},
        {"+-5 0 5 6 7 -0001 1 8 9 10 123", ExampleReport(L"Signal strength = 4095")},
    };
    for (const auto& c : cases) {
        const Evaluation e = Evaluate(c.reply);
        EXPECT_EQ(e.verdict, TestVerdict::kStatusReported) << c.reply;
        EXPECT_EQ(e.result, c.report + Wide(c.reply)) << c.reply;
    }
}

TEST(StatusReplyTest, ReadingsBeyond32BitsSaturateAndPrintExactly) {
    const struct {
        const char* reply;
        std::wstring report;
    } cases[] = {
        {"2147483647 2147483647 5 6 7 -0001 1 8 9 10 2147483647",
         ExampleReport(L"Signal strength = -2147479552", L"Error number = 2147483647 (error!)",
                       L"Range = 214748364.700000 m")},
        {"99999999999999999999 2147483648 5 6 7 -0001 1 8 9 10 000000000000000002147483648",
         ExampleReport(L"Signal strength = -2147479552", L"Error number = 2147483647 (error!)",
                       L"Range = 214748364.700000 m")},
        {"-2147483648 -2147483648 5 6 7 -0001 1 8 9 10 -2147483648",
         ExampleReport(L"Signal strength = 2147487743", L"Error number = -2147483648 (error!)",
                       L"Range = -214748364.800000 m")},
        {"-99999999999999999999 -2147483649 5 6 7 -0001 1 8 9 10 -2147483649",
         ExampleReport(L"Signal strength = 2147487743", L"Error number = -2147483648 (error!)",
                       L"Range = -214748364.800000 m")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Evaluate(c.reply).result, c.report + Wide(c.reply)) << c.reply;
    }
}

TEST(StatusReplyTest, AZeroByteEndsTheFieldsAndTheShownReply) {
    const std::string reply("3000 0 5 6 7 -0001 1 8 9 10\0 123\r\n", 33);
    const Evaluation cut = Evaluate(reply);
    EXPECT_EQ(cut.verdict, TestVerdict::kStatusUnparsed);
    EXPECT_EQ(cut.result, kUnparsed + L"3000 0 5 6 7 -0001 1 8 9 10");

    const std::string after = std::string("3000 0 5 6 7 -0001 1 8 9 10 123") + '\0' + "99";
    EXPECT_EQ(Evaluate(after).result, ExampleReport() + L"3000 0 5 6 7 -0001 1 8 9 10 123");
    EXPECT_EQ(Evaluate(std::string("\0 1 2 3 4 5 6 7 8 9 10", 22)).result, kUnparsed);
}

TEST(StatusReplyTest, ParsedFieldsForOtherReporters) {
    const StatusFields example = ParseStatusReply(L"3000 0 5 6 7 -0001 0 8 9 10 123\r\n");
    EXPECT_TRUE(example.complete);
    EXPECT_EQ(example.signalStrength, 1095);
    EXPECT_EQ(example.errorNumber, 0);
    EXPECT_EQ(example.rangeReading, 123);
    EXPECT_DOUBLE_EQ(RangeMetres(example.rangeReading), 12.3);
    EXPECT_TRUE(example.commFailure);
    EXPECT_EQ(example.modemBaud, 1200);

    EXPECT_FALSE(ParseStatusReply(L"3000 0 5 6 7 -0001 0 8 9 10").complete);
}

std::string PrintfRange(std::int32_t reading) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", static_cast<double>(reading) * 0.1);
    return text;
}

TEST(StatusReplyTest, RangeTextEqualsPrintfInTheCLocale) {
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    for (std::int32_t reading : {0, 1, -1, 5, 123, -123, 9999999, 1000000001, 16777217, -16777217,
                                 2147483646, kInt32Max, kInt32Min, kInt32Min + 1}) {
        EXPECT_EQ(RangeMetresText(reading), PrintfRange(reading)) << reading;
    }
    // A stride through the whole range, and every reading near zero.
    for (std::int64_t reading = kInt32Min; reading <= kInt32Max; reading += 4099) {
        const auto r = static_cast<std::int32_t>(reading);
        ASSERT_EQ(RangeMetresText(r), PrintfRange(r)) << r;
    }
    for (std::int32_t r = -100000; r <= 100000; ++r) {
        ASSERT_EQ(RangeMetresText(r), PrintfRange(r)) << r;
    }
}

TEST(StatusReplyTest, ReportIsTheSameUnderAGermanLocale) {
    const std::string reply = "3000 0 5 6 7 -0001 1 8 9 10 -2147483648\r\n";
    ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    const std::wstring underC = Evaluate(reply).result;

    const GermanLocale german;
    if (!german.Active()) {
        GTEST_SKIP() << "no German locale: " << GermanLocale::kMissingHint;
    }
    ASSERT_EQ(PrintfRange(123), "12,300000") << "the locale does not change the decimal point";
    EXPECT_EQ(Evaluate(reply).result, underC);
    EXPECT_NE(underC.find(L"Range = -214748364.800000 m\r\n"), std::wstring::npos);
}

class StatusQueryTest : public testing::Test {
  protected:
    void SetUp() override {
        fake::Reset();
        owner.m_portName = L"COM3:";
    }

    TestOwner owner;
};

TEST_F(StatusQueryTest, SendsTheStatusCommandAndReadsAt78Bytes) {
    std::string longReply = "3000 0 5 6 7 -0001 1 8 9 10 123";
    longReply.resize(100, 'y');
    fake::Configure().reply.assign(longReply.begin(), longReply.end());

    const TestOutcome outcome = RunStatusQuery(owner);

    EXPECT_EQ(outcome.verdict, TestVerdict::kStatusReported);
    const auto& log = fake::Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "WritePort 7 ~%TWUWM.COMD01"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "ReadPort 7 78"), log.end());
    const sys::PortTimeouts& t = fake::AppliedTimeouts();
    EXPECT_EQ(std::vector<std::uint32_t>({t.readInterval, t.readTotalPerByte, t.readTotalConstant,
                                          t.writeTotalPerByte, t.writeTotalConstant}),
              std::vector<std::uint32_t>({100, 0, 25000, 0, 1000}));
    EXPECT_EQ(owner.m_result, ExampleReport() + Wide(longReply.substr(0, 78)));
    EXPECT_EQ(outcome.reply.size(), 78u);
    EXPECT_EQ(owner.m_port.m_hPort, sys::kInvalidHandle);
}

} // namespace
