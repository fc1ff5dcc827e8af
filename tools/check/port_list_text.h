#pragma once

#include "platform/port_discovery.h"

#include <string>
#include <vector>

// One line a port, its fields in aligned columns: port name, device, driver, use, USB ids,
// manufacturer, product, serial number, the rule that named it, then the stable links.
std::string PortListText(const std::vector<sys::SerialPortInfo>& ports);
