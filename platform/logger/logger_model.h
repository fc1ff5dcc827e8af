#pragma once

// The logger's device power, modelled in process memory: every device starts switched off.

#include <cstdint>

namespace logger {

std::int32_t ModelPowerState(std::uint32_t deviceBit);
void ModelSetPowerState(std::uint32_t deviceBit, std::int32_t state);
// The device bit the logger knows under a device name ("com2:" is 64), or 0.
std::uint32_t ModelDeviceBitOfName(const char16_t* deviceName);

} // namespace logger
