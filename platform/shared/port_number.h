#pragma once

#include <cstdint>

namespace platform_shared {

// The n of a port name "COM<n>:" (C, O, M in any case, n from 1 without a leading zero, at
// most nine digits, the colon last), or 0 for any other name. Reads no further than the first
// unit that does not fit, so any zero-terminated text is safe.
std::uint32_t PortNumberOf(const char16_t* portName);

} // namespace platform_shared
