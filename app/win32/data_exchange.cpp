#include "data_exchange.h"

#include "app/port_list.h"

namespace {

std::wstring ListEntry(HWND combo, int index) {
    const LRESULT length = SendMessageW(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
    if (length <= 0) {
        return std::wstring();
    }
    std::wstring entry(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied = SendMessageW(combo, CB_GETLBTEXT, static_cast<WPARAM>(index),
                                        reinterpret_cast<LPARAM>(entry.data()));
    entry.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    return entry;
}

} // namespace

std::wstring WindowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    if (length <= 0) {
        return std::wstring();
    }
    // The length may be an upper bound; the copy says how much there really is.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
    return text;
}

void ExchangeText(HWND box, std::wstring& value, ExchangeDirection direction) {
    if (direction == ExchangeDirection::kToMembers) {
        value = WindowText(box);
    } else {
        SetWindowTextW(box, value.c_str());
    }
}

void ExchangeComboText(HWND combo, std::wstring& value, ExchangeDirection direction) {
    if (direction == ExchangeDirection::kToMembers) {
        value = WindowText(combo);
        return;
    }
    const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    const int entry = FindEntryWithPrefix(
        count, [combo](int i) { return ListEntry(combo, i); }, value);
    if (entry >= 0) {
        SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(entry), 0);
    } else {
        SetWindowTextW(combo, value.c_str());
    }
}
