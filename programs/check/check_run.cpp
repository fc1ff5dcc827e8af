#include "check_run.h"

#include "check_owner.h"
#include "modem/code_page.h"
#include "modem/link_check.h"
#include "modem/open_failure.h"
#include "modem/status_query.h"
#include "reply_timing.h"
#include "utf8.h"
#include "verdict_codes.h"

#include <chrono>

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double SecondsSinceEpoch() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

TestOutcome RunChosenTest(CheckTest test, CheckOwner& owner) {
    return test == CheckTest::kLink ? RunLinkCheck(owner) : RunStatusQuery(owner);
}

std::size_t MaxReplyOf(CheckTest test) {
    return test == CheckTest::kLink ? kLinkMaxReply : kStatusMaxReply;
}

std::optional<StatusFields> ReportedStatus(TestVerdict verdict,
                                           const std::vector<std::uint8_t>& reply) {
    if (verdict != TestVerdict::kStatusReported) {
        return std::nullopt;
    }
    return ParseStatusReply(ReplyText(reply.data(), reply.size()));
}

} // namespace

CheckReport RunCheck(const CheckOptions& options, std::ostream& progress) {
    CheckOwner owner(progress);
    owner.m_portName = DecodeUtf8(options.portName);
    const auto started = std::chrono::steady_clock::now();
    const TestOutcome outcome = RunChosenTest(options.test, owner);

    CheckReport report;
    report.durationSeconds = SecondsSince(started);
    report.finishedAtSeconds = SecondsSinceEpoch();
    report.test = options.test;
    report.portName = owner.m_portName;
    report.verdict = outcome.verdict;
    report.result = owner.m_result;
    report.reply = outcome.reply;
    report.replyMilliseconds =
        ReplyMilliseconds(outcome, owner.m_port.m_timeouts, MaxReplyOf(options.test));
    report.status = ReportedStatus(outcome.verdict, outcome.reply);
    if (outcome.verdict == TestVerdict::kOpenFailed) {
        report.error = OpenFailureReason(owner.m_portName);
    } else if (const sys::LineLoss loss = sys::LastLineLoss(); !loss.reason.empty()) {
        report.error = loss.device + " went away during the test: " + loss.reason;
        report.lineLost = true;
    }
    report.exitStatus = ExitStatusOf(outcome.verdict);
    return report;
}
