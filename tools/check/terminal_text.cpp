#include "terminal_text.h"

#include "utf8.h"

std::string TerminalText(std::wstring_view result) {
    std::wstring lines;
    lines.reserve(result.size() + 1);
    for (std::size_t i = 0; i < result.size(); ++i) {
        const bool crBeforeLf =
            result[i] == L'\r' && i + 1 < result.size() && result[i + 1] == L'\n';
        if (!crBeforeLf) {
            lines.push_back(result[i]);
        }
    }
    if (lines.empty() || lines.back() != L'\n') {
        lines.push_back(L'\n');
    }
    return EncodeUtf8(lines);
}
