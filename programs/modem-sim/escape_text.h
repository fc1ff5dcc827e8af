#pragma once

#include <string>
#include <string_view>

// Decodes the C-style escapes \r \n \t \0 \\ and \xHH (two hex digits) into raw bytes.
// On a malformed escape returns false and says why in `error`.
bool DecodeEscapes(std::string_view text, std::string& bytes, std::string& error);
