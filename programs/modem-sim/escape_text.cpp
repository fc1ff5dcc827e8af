#include "escape_text.h"

namespace {

int HexValue(char digit) {
    if (digit >= '0' && digit <= '9') {
        return digit - '0';
    }
    if (digit >= 'a' && digit <= 'f') {
        return digit - 'a' + 10;
    }
    if (digit >= 'A' && digit <= 'F') {
        return digit - 'A' + 10;
    }
    return -1;
}

bool SimpleEscape(char letter, char& byte) {
    switch (letter) {
    case 'r':
        byte = '\r';
        return true;
    case 'n':
        byte = '\n';
        return true;
    case 't':
        byte = '\t';
        return true;
    case '0':
        byte = '\0';
        return true;
    case '\\':
        byte = '\\';
        return true;
    default:
        return false;
    }
}

// Decodes the escape whose letter is at text[at]; advances `at` past it.
bool DecodeOne(std::string_view text, std::size_t& at, std::string& bytes, std::string& error) {
    if (at >= text.size()) {
        error = "backslash at the end of the text";
        return false;
    }
    const char letter = text[at++];
    char byte = 0;
    if (SimpleEscape(letter, byte)) {
        bytes.push_back(byte);
        return true;
    }
    if (letter != 'x') {
        error = std::string("unknown escape \\") + letter;
        return false;
    }
    const int high = at < text.size() ? HexValue(text[at]) : -1;
    const int low = at + 1 < text.size() ? HexValue(text[at + 1]) : -1;
    if (high < 0 || low < 0) {
        error = "\\x needs two hex digits";
        return false;
    }
    at += 2;
    bytes.push_back(static_cast<char>(high * 16 + low));
    return true;
}

} // namespace

bool DecodeEscapes(std::string_view text, std::string& bytes, std::string& error) {
    bytes.clear();
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at++];
        if (c != '\\') {
            bytes.push_back(c);
        } else if (!DecodeOne(text, at, bytes, error)) {
            return false;
        }
    }
    return true;
}
