// The status query's evaluation on arbitrary replies against a reference built from the C
// library: wcstol for the readings, swprintf in the C locale for the report.

#include "fuzz_check.h"
#include "modem/code_page.h"
#include "modem/status_query.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cwchar>
#include <limits>
#include <string>
#include <vector>

namespace {

std::vector<std::wstring> BlankSeparatedFields(const std::wstring& text) {
    std::vector<std::wstring> fields;
    std::wstring current;
    for (wchar_t character : text + L' ') {
        if (character != L' ') {
            current.push_back(character);
        } else if (!current.empty()) {
            fields.push_back(current);
            current.clear();
        }
    }
    return fields;
}

long long Reading(const std::wstring& field) {
    const long long value = std::wcstoll(field.c_str(), nullptr, 10);
    return std::clamp<long long>(value, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max());
}

std::wstring ExpectedResult(const std::wstring& reply) {
    const std::vector<std::wstring> fields = BlankSeparatedFields(reply);
    if (fields.size() < 11) {
        return L"Failed parsing all fields. Sensor output:\r\n" + reply;
    }
    const long long error = Reading(fields[1]);
    std::array<wchar_t, 256> head{};
    std::swprintf(head.data(), head.size(),
                  L"Signal strength = %lld\r\nError number = %lld %ls\r\nRange = %f m\r\n",
                  4095 - Reading(fields[0]), error, error == 0 ? L"(no error)" : L"(error!)",
                  static_cast<double>(Reading(fields[10])) * 0.1);
    std::wstring expected = head.data();
    if (fields[5] == L"-0001") {
        expected += L"Comm failure reported! (-0001)\r\n";
    }
    expected += Reading(fields[6]) != 0 ? L"Modem baud: 300 bps\r\n" : L"Modem baud: 1200 bps\r\n";
    return expected + L"Sensor output:\r\n" + reply;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t count = std::min(size, kStatusMaxReply);
    std::array<std::uint8_t, kStatusReplyBuffer> buffer{};
    std::copy(data, data + count, buffer.begin());
    buffer[count] = 0;

    std::wstring result = L"stale";
    const TestVerdict verdict = EvaluateStatusReply(buffer.data(), count, result);

    const std::wstring expected = ExpectedResult(ReplyText(buffer.data(), count));
    FUZZ_CHECK(result == expected);
    const bool reported = expected.compare(0, 18, L"Signal strength = ") == 0;
    FUZZ_CHECK(verdict == (reported ? TestVerdict::kStatusReported : TestVerdict::kStatusUnparsed));
    return 0;
}
