#include "probe_exposition.h"

#include "probe_scheduler.h"

#include <array>
#include <charconv>

namespace {

std::string Number(double value) {
    std::array<char, 32> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    return std::string(digits.data(), end);
}

bool HasFailureSeries(const std::string& exposition) {
    return exposition.find("\ntarrowin_check_failure{") != std::string::npos;
}

} // namespace

std::string ProbeExposition(const ProbeRequest& request, const ProbeOutcome& outcome,
                            bool openMetrics) {
    std::string text =
        "# HELP probe_success 1 when the test passed (link confirmed, status reported), else 0.\n"
        "# TYPE probe_success gauge\n"
        "probe_success " +
        std::string(outcome.success ? "1" : "0") +
        "\n"
        "# HELP probe_duration_seconds How long the probe took, in seconds.\n"
        "# TYPE probe_duration_seconds gauge\n"
        "probe_duration_seconds " +
        Number(outcome.seconds) + "\n";
    text += outcome.exposition;
    // The target passed our check of its form: a COM name needs no escaping.
    if (!outcome.kind.empty() && !HasFailureSeries("\n" + outcome.exposition)) {
        text += "# HELP tarrowin_check_failure 1 with the kind of failure of the last check; "
                "absent when it passed.\n"
                "# TYPE tarrowin_check_failure gauge\n"
                "tarrowin_check_failure{port=\"" +
                request.target + "\",test=\"" + ModuleName(request.test) + "\",kind=\"" +
                outcome.kind + "\"} 1\n";
    }
    if (openMetrics) {
        text += "# EOF\n";
    }
    return text;
}
