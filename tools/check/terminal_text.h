#pragma once

#include <string>
#include <string_view>

// A result text as a terminal or a script wants it: UTF-8, each CR LF pair a line feed, and
// ending in one line feed (added when the text does not end in a line already). A lone
// carriage return is the modem's own byte and stays.
std::string TerminalText(std::wstring_view result);
