#pragma once

#include <string_view>

// Copies a port name, up to its first zero character, into a name field of `units` UTF-16
// units with its terminator. A name that does not fit is refused: the field is left empty,
// which names no port, rather than cut into the name of some other port.
bool StorePortName(char16_t* field, int units, std::wstring_view name);
