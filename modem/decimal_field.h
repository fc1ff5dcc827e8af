#pragma once

#include <cstdint>

// A reply field's decimal reading, as the C library reads a long in the C locale: leading
// white space skipped, an optional sign, then digits up to the first other character; no
// digits read 0. A reading beyond the 32-bit range saturates at the range's limit.
std::int32_t DecimalFieldValue(const wchar_t* field);
