#include "platform/win32/serial_line/line_settings.h"

#include <cstddef>
#include <cstring>

namespace win32_platform {

static_assert(sizeof(DCB) == sizeof(sys::LineSettings), "the DCB is the line-settings record");
static_assert(offsetof(DCB, BaudRate) == offsetof(sys::LineSettings, baudRate), "baud rate");
static_assert(offsetof(DCB, wReserved) == offsetof(sys::LineSettings, reserved), "flags");
static_assert(offsetof(DCB, ByteSize) == offsetof(sys::LineSettings, byteSize), "byte size");
static_assert(offsetof(DCB, EvtChar) == offsetof(sys::LineSettings, evtChar), "event char");
static_assert(offsetof(DCB, wReserved1) == offsetof(sys::LineSettings, reserved1), "reserved");

DCB DcbOfLineSettings(const sys::LineSettings& settings) {
    DCB dcb;
    std::memcpy(&dcb, &settings, sizeof(dcb));
    return dcb;
}

sys::LineSettings LineSettingsOfDcb(const DCB& dcb) {
    sys::LineSettings settings;
    std::memcpy(&settings, &dcb, sizeof(settings));
    return settings;
}

} // namespace win32_platform
