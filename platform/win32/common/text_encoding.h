#pragma once

#include <string>
#include <string_view>

namespace win32_platform {

// UTF-16 to UTF-8 by the system's converter; a lone surrogate becomes U+FFFD.
std::string Utf8OfWide(std::wstring_view text);
std::string Utf8OfUnits(const char16_t* text);

} // namespace win32_platform
