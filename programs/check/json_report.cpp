#include "json_report.h"

#include "failure_kind.h"
#include "modem/status_fields.h"
#include "shown_range.h"
#include "utf8.h"
#include "verdict_codes.h"

#include <nlohmann/json.hpp>

namespace {

// Ordered, so that the members read in the order a person scans them.
using Json = nlohmann::ordered_json;

std::string HexOf(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const std::uint8_t byte : bytes) {
        hex.push_back(kDigits[byte >> 4]);
        hex.push_back(kDigits[byte & 0x0F]);
    }
    return hex;
}

Json StatusJson(const std::optional<StatusFields>& status) {
    if (!status) {
        return nullptr;
    }
    return Json{{"signal_strength", status->signalStrength},
                {"error_number", status->errorNumber},
                {"range_m", ShownRangeMetres(status->rangeReading)},
                {"comm_failure", status->commFailure},
                {"modem_baud", status->modemBaud}};
}

Json OptionalText(const std::string& text) {
    return text.empty() ? Json(nullptr) : Json(text);
}

Json OptionalMilliseconds(const std::optional<std::int64_t>& milliseconds) {
    return milliseconds ? Json(*milliseconds) : Json(nullptr);
}

} // namespace

std::string ReportJson(const CheckReport& report) {
    const Json object{
        {"test", report.test == CheckTest::kLink ? "link" : "status"},
        {"port", EncodeUtf8(report.portName)},
        {"verdict", VerdictKeyword(report.verdict)},
        {"result", EncodeUtf8(report.result)},
        {"reply_hex", HexOf(report.reply)},
        {"status", StatusJson(report.status)},
        {"reply_ms", OptionalMilliseconds(report.replyMilliseconds)},
        {"error", OptionalText(report.error)},
        {"failure", OptionalText(std::string(FailureKind(report)))},
        {"exit_status", report.exitStatus},
    };
    // Our encoder only makes valid UTF-8; replacing rather than throwing keeps it that way.
    return object.dump(-1, ' ', false, Json::error_handler_t::replace);
}
