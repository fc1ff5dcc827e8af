#include "status_fields.h"

#include "decimal_field.h"
#include "tokenizer.h"

#include <cwchar>

namespace {

constexpr std::int32_t kSignalField = 0;
constexpr std::int32_t kErrorField = 1;
constexpr std::int32_t kFailureField = 5;
constexpr std::int32_t kBaudField = 6;
constexpr std::int32_t kRangeField = 10;
constexpr std::int64_t kSignalFullScale = 4095;
constexpr const wchar_t* kFailureMark = L"-0001";

} // namespace

StatusFields ParseStatusReply(const std::wstring& replyText) {
    const CTokenizer fields(replyText.c_str(), L" ", false);
    StatusFields status;
    // No stored field is empty, so an empty field 10 means fewer than 11 fields.
    if (*fields.GetToken(kRangeField) == 0) {
        return status;
    }
    status.complete = true;
    status.signalStrength = kSignalFullScale - DecimalFieldValue(fields.GetToken(kSignalField));
    status.errorNumber = DecimalFieldValue(fields.GetToken(kErrorField));
    status.rangeReading = DecimalFieldValue(fields.GetToken(kRangeField));
    status.commFailure = std::wcscmp(fields.GetToken(kFailureField), kFailureMark) == 0;
    status.modemBaud = DecimalFieldValue(fields.GetToken(kBaudField)) != 0 ? 300 : 1200;
    return status;
}

double RangeMetres(std::int32_t rangeReading) {
    return static_cast<double>(rangeReading) * 0.1;
}
