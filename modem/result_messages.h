#pragma once

// Texts of the steps that both modem tests share.
namespace messages {
constexpr const wchar_t* kOpening = L"Opening port...";
constexpr const wchar_t* kSending = L"Sending command...";
constexpr const wchar_t* kOpenFailed =
    L"Failed opening port. Be sure the Morvane has the port closed!";
constexpr const wchar_t* kWriteFailed = L"Failed writing command to port. ";
constexpr const wchar_t* kNoData = L"Communication error! No data received from sensor!";
} // namespace messages
