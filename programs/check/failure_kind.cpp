#include "failure_kind.h"

#include <utility>

namespace {

// The first entry whose words appear in the reason decides: the system's own error texts
// (strerror and gai_strerror on Linux, FormatMessageW's English on Windows) and the port
// layer's fixed phrases.
constexpr std::pair<std::string_view, std::string_view> kOpenReasons[] = {
    {"Permission denied", failure_kind::kPermission},
    {"Access is denied", failure_kind::kPermission},
    {"Operation not permitted", failure_kind::kPermission},
    {"not in group", failure_kind::kPermission},
    {"in use", failure_kind::kBusy},
    {"is locked", failure_kind::kBusy},
    {"holds its lock", failure_kind::kBusy},
    {"is held", failure_kind::kBusy},
    {"Device or resource busy", failure_kind::kBusy},
    {"not a serial line", failure_kind::kNotSerial},
    {"No such file or directory", failure_kind::kNoPort},
    {"No such device", failure_kind::kNoPort},
    {"cannot find the file specified", failure_kind::kNoPort},
    {"cannot find the path specified", failure_kind::kNoPort},
    {"File not found", failure_kind::kNoPort}, // Wine's words for the same error
    {"longer than", failure_kind::kNoPort},
    {"Connection refused", failure_kind::kRefused},
    {"actively refused", failure_kind::kRefused},
    {"no answer within", failure_kind::kUnreachable},
    {"did not resolve", failure_kind::kUnreachable},
    {"Name or service not known", failure_kind::kUnreachable},
    {"Temporary failure in name resolution", failure_kind::kUnreachable},
    {"No address associated", failure_kind::kUnreachable},
    {"no address", failure_kind::kUnreachable},
    {"unreachable", failure_kind::kUnreachable},
    {"No route to host", failure_kind::kUnreachable},
    {"Connection timed out", failure_kind::kUnreachable},
    {"No such host is known", failure_kind::kUnreachable},
    {"did not properly respond", failure_kind::kUnreachable},
    {"refuses", failure_kind::kNegotiation},
    {"cannot take these settings", failure_kind::kNegotiation},
    {"closed the connection", failure_kind::kNegotiation},
    {"Connection reset", failure_kind::kNegotiation},
    {"forcibly closed", failure_kind::kNegotiation},
};

std::string_view VerdictFailureKind(TestVerdict verdict) {
    switch (verdict) {
    case TestVerdict::kWriteFailed:
        return failure_kind::kWriteFailed;
    case TestVerdict::kNoData:
        return failure_kind::kNoData;
    case TestVerdict::kLinkMismatch:
        return failure_kind::kMismatch;
    case TestVerdict::kStatusUnparsed:
        return failure_kind::kUnparsed;
    case TestVerdict::kOpenFailed:
        return failure_kind::kOpenFailed;
    case TestVerdict::kLinkConfirmed:
    case TestVerdict::kStatusReported:
        break;
    }
    return {};
}

} // namespace

std::string_view OpenFailureKind(std::string_view reason) {
    for (const auto& [words, kind] : kOpenReasons) {
        if (reason.find(words) != std::string_view::npos) {
            return kind;
        }
    }
    return failure_kind::kOpenFailed;
}

std::string_view FailureKind(const CheckReport& report) {
    if (report.verdict == TestVerdict::kOpenFailed) {
        return OpenFailureKind(report.error);
    }
    const std::string_view kind = VerdictFailureKind(report.verdict);
    // A lost line explains a short or missing reply better than the verdict does.
    if (report.lineLost && !kind.empty()) {
        return failure_kind::kLineLost;
    }
    return kind;
}
