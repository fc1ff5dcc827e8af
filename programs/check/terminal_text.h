#pragma once

#include <string>
#include <string_view>

// Whether control characters of the modem's reply reach the output as they are.
enum class ControlCharacters {
    kKept,    // for a pipe or a file: the text exactly as the dialog shows it
    kEscaped, // for a terminal: each shown as \xHH, so that nothing from the line drives it
};

// A result text as a terminal or a script wants it: UTF-8, each CR LF pair a line feed, and
// ending in one line feed (added when the text does not end in a line already). A lone
// carriage return is the modem's own byte. Escaped, every control character (C0, DEL, C1)
// but line feed and tab is written as \x and two hex digits.
std::string TerminalText(std::wstring_view result,
                         ControlCharacters controls = ControlCharacters::kKept);

// UTF-8 text (a failure reason, which may name any path) as one line for a terminal: every
// control character escaped, line feed and tab included; malformed UTF-8 becomes U+FFFD.
std::string OneLine(std::string_view text);
