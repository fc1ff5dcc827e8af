#pragma once

#include <cstdint>

namespace sys {

// Read and write time-outs in milliseconds; 0 disables a limit.
struct PortTimeouts {
    std::uint32_t readInterval;
    std::uint32_t readTotalPerByte;
    std::uint32_t readTotalConstant;
    std::uint32_t writeTotalPerByte;
    std::uint32_t writeTotalConstant;
};

// The 28-byte line-settings record, field for field as the logger's system lays it out.
struct LineSettings {
    std::uint32_t length;
    std::uint32_t baudRate;
    std::uint32_t flags;
    std::uint16_t reserved;
    std::uint16_t xonLimit;
    std::uint16_t xoffLimit;
    std::uint8_t byteSize;
    std::uint8_t parity;
    std::uint8_t stopBits;
    char xonChar;
    char xoffChar;
    char errorChar;
    char eofChar;
    char evtChar;
    std::uint16_t reserved1;
};
static_assert(sizeof(LineSettings) == 28, "the line-settings record is 28 bytes");

// Bits of LineSettings::flags.
namespace line {
constexpr std::uint32_t kBinary = 1u << 0;
constexpr std::uint32_t kParityCheck = 1u << 1;
constexpr std::uint32_t kOutxCtsFlow = 1u << 2;
constexpr std::uint32_t kOutxDsrFlow = 1u << 3;
constexpr std::uint32_t kDtrControlShift = 4;
constexpr std::uint32_t kDtrControlMask = 3u << kDtrControlShift;
constexpr std::uint32_t kDsrSensitivity = 1u << 6;
constexpr std::uint32_t kTxContinueOnXoff = 1u << 7;
constexpr std::uint32_t kOutX = 1u << 8;
constexpr std::uint32_t kInX = 1u << 9;
constexpr std::uint32_t kErrorChar = 1u << 10;
constexpr std::uint32_t kNullStrip = 1u << 11;
constexpr std::uint32_t kRtsControlShift = 12;
constexpr std::uint32_t kRtsControlMask = 3u << kRtsControlShift;
constexpr std::uint32_t kAbortOnError = 1u << 14;

// Values of the two 2-bit control fields.
constexpr std::uint32_t kControlDisable = 0;
constexpr std::uint32_t kControlEnable = 1;
constexpr std::uint32_t kControlHandshake = 2;

constexpr std::uint8_t kParityNone = 0;
constexpr std::uint8_t kParityOdd = 1;
constexpr std::uint8_t kParityEven = 2;
constexpr std::uint8_t kParityMark = 3;
constexpr std::uint8_t kParitySpace = 4;

constexpr std::uint8_t kOneStopBit = 0;
constexpr std::uint8_t kOneAndHalfStopBits = 1;
constexpr std::uint8_t kTwoStopBits = 2;
} // namespace line

struct QueueStatus {
    std::uint32_t flags;
    std::uint32_t inQueue;
    std::uint32_t outQueue;
};

// Purge flags.
constexpr std::uint32_t kPurgeOutput = 4;
constexpr std::uint32_t kPurgeInput = 8;

} // namespace sys
