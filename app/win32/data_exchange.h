#pragma once

#include "app/exchange_direction.h"

#include <windows.h>

#include <string>

// The window's whole text.
std::wstring WindowText(HWND window);

// The box's whole text and `value`.
void ExchangeText(HWND box, std::wstring& value, ExchangeDirection direction);

// The combo box's field and `value`. Towards the control, the first list entry that begins
// with `value`, in any case, is selected in its place; without one the field shows `value`.
void ExchangeComboText(HWND combo, std::wstring& value, ExchangeDirection direction);
