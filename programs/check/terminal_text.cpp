#include "terminal_text.h"

#include "utf8.h"

#include "platform/shared/printable_text.h"

#include <cstdio>

namespace {

void AppendEscaped(std::wstring& out, wchar_t c) {
    wchar_t code[5];
    if (std::swprintf(code, sizeof(code) / sizeof(code[0]), L"\\x%02x", static_cast<unsigned>(c)) >
        0) {
        out += code;
    }
}

// Every control character but those in `kept` as \xHH.
std::wstring EscapeControls(std::wstring_view text, std::wstring_view kept) {
    std::wstring out;
    out.reserve(text.size());
    for (const wchar_t c : text) {
        if (platform_shared::IsControl(static_cast<char32_t>(c)) &&
            kept.find(c) == std::wstring_view::npos) {
            AppendEscaped(out, c);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace

std::string TerminalText(std::wstring_view result, ControlCharacters controls) {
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
    if (controls == ControlCharacters::kEscaped) {
        lines = EscapeControls(lines, L"\n\t");
    }
    return EncodeUtf8(lines);
}

std::string OneLine(std::string_view text) {
    return EncodeUtf8(EscapeControls(DecodeUtf8(text), L""));
}
