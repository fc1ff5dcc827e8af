#pragma once

#include <string>

namespace platform_shared {

// The text with every control character (C0 and DEL) made '?': a name or path from a file,
// the hardware or the command line must not break the one line it is shown in, nor drive
// the terminal.
inline std::string OneLineText(std::string text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = '?';
        }
    }
    return text;
}

// A port name as a failure reason quotes it: in single quotes, printable ASCII as it is and
// every other unit '?'.
inline std::string PrintableName(const char16_t* name) {
    std::string text;
    for (; name != nullptr && *name != 0; ++name) {
        text.push_back(*name >= 0x20 && *name < 0x7F ? static_cast<char>(*name) : '?');
    }
    return "'" + text + "'";
}

} // namespace platform_shared
