#pragma once

#include <cstdint>
#include <string>

// What the modem's status reply reports, read from its blank-separated fields.
struct StatusFields {
    bool complete = false;           // the reply has at least 11 fields; else the rest is 0
    std::int64_t signalStrength = 0; // 4095 - field 0, exact for every 32-bit reading
    std::int32_t errorNumber = 0;    // field 1; 0 means no error
    std::int32_t rangeReading = 0;   // field 10, in tenths of a metre
    bool commFailure = false;        // field 5 is exactly "-0001"
    std::int32_t modemBaud = 0;      // 300 unless field 6 reads 0, then 1200
};

StatusFields ParseStatusReply(const std::wstring& replyText);

// The range in metres: the reading times the double nearest to 0.1.
double RangeMetres(std::int32_t rangeReading);
