#pragma once

// The data logger's platform entries that the port power control uses.

#include "system.h"

#include <cstddef>
#include <cstdint>

namespace logger {

// Byte offset of the status word whose bit 19 shows device 4's power.
constexpr std::size_t kDevice4StatusOffset = 115492;
constexpr std::uint32_t kDevice4StatusBit = 0x80000;

// Switches a logger device's power; non-zero on success.
std::int32_t SetDevicePower(std::uint32_t deviceBit, std::int32_t state, std::uint32_t flags);
// The logger's status block.
const std::uint8_t* StatusBlock();
// Hands a 32-bit port setting to the logger for an open port; non-zero on success.
std::int32_t ApplyPortSetting(sys::Handle port, std::uint32_t value);

} // namespace logger
