#include "decimal_field.h"

#include <limits>

namespace {

bool IsCLocaleSpace(wchar_t character) {
    return character == L' ' || (character >= L'\t' && character <= L'\r');
}

bool IsDigit(wchar_t character) {
    return character >= L'0' && character <= L'9';
}

} // namespace

std::int32_t DecimalFieldValue(const wchar_t* field) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    const wchar_t* at = field;
    while (IsCLocaleSpace(*at)) {
        ++at;
    }
    const bool negative = *at == L'-';
    if (*at == L'-' || *at == L'+') {
        ++at;
    }
    // Past -kMin the reading saturates either way, so the magnitude stops growing there.
    std::int64_t magnitude = 0;
    for (; IsDigit(*at); ++at) {
        magnitude = magnitude * 10 + (*at - L'0');
        if (magnitude > -kMin) {
            magnitude = -kMin;
        }
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    return static_cast<std::int32_t>(value > kMax ? kMax : value);
}
