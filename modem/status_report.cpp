#include "status_report.h"

#include <charconv>

namespace {

constexpr int kRangeDecimals = 6;

std::wstring Widened(const std::string& ascii) {
    return std::wstring(ascii.begin(), ascii.end());
}

template <class Integer> std::wstring DecimalText(Integer value) {
    char digits[24];
    const auto written = std::to_chars(digits, digits + sizeof digits, value);
    return std::wstring(digits, written.ptr);
}

} // namespace

std::string RangeMetresText(std::int32_t rangeReading) {
    // Enough for "-214748364.800000"; to_chars never consults the locale.
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, RangeMetres(rangeReading),
                                       std::chars_format::fixed, kRangeDecimals);
    return std::string(text, written.ptr);
}

std::wstring StatusReport(const StatusFields& status) {
    std::wstring report = L"Signal strength = " + DecimalText(status.signalStrength) + L"\r\n";
    report += L"Error number = " + DecimalText(status.errorNumber) +
              (status.errorNumber == 0 ? L" (no error)\r\n" : L" (error!)\r\n");
    report += L"Range = " + Widened(RangeMetresText(status.rangeReading)) + L" m\r\n";
    if (status.commFailure) {
        report += L"Comm failure reported! (-0001)\r\n";
    }
    report += status.modemBaud == 1200 ? L"Modem baud: 1200 bps\r\n" : L"Modem baud: 300 bps\r\n";
    report += L"Sensor output:\r\n";
    return report;
}
