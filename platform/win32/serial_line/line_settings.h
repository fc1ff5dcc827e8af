#pragma once

#include "platform/serial_types.h"

#include <windows.h>

namespace win32_platform {

// The 28-byte line-settings record is the system's DCB, field for field and bit for bit.
DCB DcbOfLineSettings(const sys::LineSettings& settings);
sys::LineSettings LineSettingsOfDcb(const DCB& dcb);

} // namespace win32_platform
