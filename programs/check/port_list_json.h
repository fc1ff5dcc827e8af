#pragma once

#include "platform/port_discovery.h"

#include <string>
#include <vector>

// The ports as one JSON array on one line, an object a port.
std::string PortListJson(const std::vector<sys::SerialPortInfo>& ports);
