#pragma once

#include "platform/system.h"

#include <cstdint>

// Power states run from 0 (full on) to 4 (off).
constexpr std::int32_t kPowerFullOn = 0;
constexpr std::int32_t kPowerOff = 4;

// Logger device bits outside the COM ports.
constexpr std::uint32_t kDevice4Bit = 4;
constexpr std::uint32_t kLedDeviceBit = 8;
constexpr std::uint32_t kCom1DeviceBit = 32;

// The flags value handed with every power switch.
constexpr std::uint32_t kPowerSwitchFlags = 32;

// The logger device bit of a port name ("COM2:" gives 64), or 0 when it names no COM port.
std::uint32_t PortDeviceBit(const char16_t* portName);

bool QueryDevicePower(std::uint32_t deviceBit, std::int32_t& state);
bool LoggerSetDevicePower(std::uint32_t deviceBit, std::int32_t state, std::uint32_t flags);
bool LoggerApplyPortSetting(sys::Handle port, std::uint32_t value);
