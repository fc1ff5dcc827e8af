#pragma once

#include "status_fields.h"

#include <string>

// The range in metres as printf's "%f" writes it in the C locale, whatever the locale is.
std::string RangeMetresText(std::int32_t rangeReading);

// The report's lines that come before the reply text, each ending in CR LF.
std::wstring StatusReport(const StatusFields& status);
