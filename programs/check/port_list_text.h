#pragma once

#include "platform/port_discovery.h"

#include <string>
#include <vector>

// A header, then one row a port in aligned columns (port name, device, driver, use, USB
// ids), ordered by port name as a person counts (COM2: before COM12:), lines that no name
// reaches last. Under each row, indented, what would make the rows too wide: the rule that
// named it, the adapter's maker, product and serial number, why its use is unknown, its
// stable links, its friendly name.
std::string PortListText(const std::vector<sys::SerialPortInfo>& ports);
