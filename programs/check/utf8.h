#pragma once

#include <string>
#include <string_view>

// Command-line text in, terminal and JSON text out. Malformed input becomes U+FFFD, never
// an error: a port name with a bad byte simply names no port.
std::wstring DecodeUtf8(std::string_view bytes);
std::string EncodeUtf8(std::wstring_view text);
