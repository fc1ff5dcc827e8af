#include "metrics_report.h"

#include "failure_kind.h"
#include "shown_range.h"
#include "utf8.h"

#include <array>
#include <charconv>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using Labels = std::vector<std::pair<std::string_view, std::string>>;

constexpr std::array<TestVerdict, 5> kLinkVerdicts = {
    TestVerdict::kOpenFailed, TestVerdict::kWriteFailed, TestVerdict::kNoData,
    TestVerdict::kLinkConfirmed, TestVerdict::kLinkMismatch};
constexpr std::array<TestVerdict, 5> kStatusVerdicts = {
    TestVerdict::kOpenFailed, TestVerdict::kWriteFailed, TestVerdict::kNoData,
    TestVerdict::kStatusReported, TestVerdict::kStatusUnparsed};

// A port name may hold any character; these three are the ones the format escapes.
std::string EscapedLabelValue(std::string_view value) {
    std::string escaped;
    escaped.reserve(value.size());
    for (const char c : value) {
        if (c == '\\' || c == '"') {
            escaped.push_back('\\');
            escaped.push_back(c);
        } else if (c == '\n') {
            escaped.append("\\n");
        } else {
            escaped.push_back(c);
        }
    }
    return escaped;
}

// The shortest form that reads back as the same double, whatever the locale.
std::string Number(double value) {
    std::array<char, 32> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    return std::string(digits.data(), end);
}

std::string Number(std::int64_t value) {
    return std::to_string(value);
}

std::string Flag(bool value) {
    return value ? "1" : "0";
}

class Exposition {
  public:
    void Family(std::string_view name, std::string_view help) {
        m_text.append("# HELP ").append(name).append(" ").append(help).append("\n");
        m_text.append("# TYPE ").append(name).append(" gauge\n");
    }

    void Sample(std::string_view name, const Labels& labels, const std::string& value) {
        m_text.append(name);
        const char* separator = "{";
        for (const auto& [label, labelValue] : labels) {
            m_text.append(separator).append(label).append("=\"");
            m_text.append(EscapedLabelValue(labelValue)).append("\"");
            separator = ",";
        }
        m_text.append("} ").append(value).append("\n");
    }

    void Gauge(std::string_view name, std::string_view help, const Labels& labels,
               const std::string& value) {
        Family(name, help);
        Sample(name, labels, value);
    }

    std::string Text() const { return m_text; }

  private:
    std::string m_text;
};

bool IsSuccess(TestVerdict verdict) {
    return verdict == TestVerdict::kLinkConfirmed || verdict == TestVerdict::kStatusReported;
}

void AddVerdictStateSet(Exposition& out, const CheckReport& report, const Labels& labels) {
    out.Family("tarrowin_check_verdict",
               "The last check's verdict: 1 for the keyword it gave, 0 for the others.");
    const auto& verdicts = report.test == CheckTest::kLink ? kLinkVerdicts : kStatusVerdicts;
    for (const TestVerdict verdict : verdicts) {
        Labels withVerdict = labels;
        withVerdict.emplace_back("verdict", VerdictKeyword(verdict));
        out.Sample("tarrowin_check_verdict", withVerdict, Flag(verdict == report.verdict));
    }
}

void AddModemStatus(Exposition& out, const StatusFields& status, const Labels& port) {
    out.Gauge("tarrowin_modem_signal_strength",
              "Signal strength the modem reported: 4095 less its first field.", port,
              Number(status.signalStrength));
    out.Gauge("tarrowin_modem_error_number", "Error number the modem reported; 0 for none.", port,
              Number(std::int64_t{status.errorNumber}));
    out.Gauge("tarrowin_modem_range_meters", "Range the modem reported, in metres.", port,
              Number(ShownRangeMetres(status.rangeReading)));
    out.Gauge("tarrowin_modem_comm_failure",
              "1 when the modem reported a communication failure (-0001), else 0.", port,
              Flag(status.commFailure));
    out.Gauge("tarrowin_modem_baud_bps", "The modem's own baud rate, in bits per second.", port,
              Number(std::int64_t{status.modemBaud}));
}

// A state set of every kind would be a dozen zeros a check; the one kind that holds says it.
void AddFailure(Exposition& out, std::string_view kind, const Labels& check) {
    Labels withKind = check;
    withKind.emplace_back("kind", std::string(kind));
    out.Gauge("tarrowin_check_failure",
              "1 with the kind of failure of the last check; absent when it passed.", withKind,
              "1");
}

} // namespace

std::string ReportPrometheusText(const CheckReport& report) {
    const Labels port = {{"port", EncodeUtf8(report.portName)}};
    Labels check = port;
    check.emplace_back("test", report.test == CheckTest::kLink ? "link" : "status");

    Exposition out;
    out.Gauge("tarrowin_check_success",
              "1 when the last check passed (link confirmed, status reported), else 0.", check,
              Flag(IsSuccess(report.verdict)));
    AddVerdictStateSet(out, report, check);
    out.Gauge("tarrowin_check_duration_seconds", "How long the last check took, in seconds.", check,
              Number(report.durationSeconds));
    out.Gauge("tarrowin_check_timestamp_seconds",
              "When the last check ended, in seconds since the Unix epoch.", check,
              Number(report.finishedAtSeconds));
    out.Gauge("tarrowin_check_line_lost",
              "1 when the line went away during the last check (hung up, unplugged), else 0.",
              check, Flag(report.lineLost));
    if (const std::string_view kind = FailureKind(report); !kind.empty()) {
        AddFailure(out, kind, check);
    }
    if (report.status) {
        AddModemStatus(out, *report.status, port);
    }
    return out.Text();
}

std::string ReportOpenMetrics(const CheckReport& report) {
    return ReportPrometheusText(report) + "# EOF\n";
}
