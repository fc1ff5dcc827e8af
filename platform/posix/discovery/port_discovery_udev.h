#pragma once

#include "platform/port_discovery.h"

#include <string>
#include <vector>

namespace posix_platform {

// The serial lines udev knows: tty devices that sit on real hardware (virtual consoles and
// pseudo-terminals have none) and, for a serial port driver, have a UART behind them. Each
// comes with its device node, driver, stable links and USB identity; use and port name are
// left for the caller. A device that goes away while being read is left out. False, with
// the reason, when udev cannot be asked at all.
bool UdevSerialLines(std::vector<sys::SerialPortInfo>& lines, std::string& failure);

} // namespace posix_platform
