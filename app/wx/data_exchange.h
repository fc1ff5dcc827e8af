#pragma once

#include "app/exchange_direction.h"

#include <string>

class wxComboBox;
class wxTextCtrl;

// The box's whole text and `value`.
void ExchangeText(wxTextCtrl& box, std::wstring& value, ExchangeDirection direction);

// The combo box's field and `value`. Towards the control, the first list entry that begins
// with `value`, in any case, is selected in its place; without one the field shows `value`.
void ExchangeComboText(wxComboBox& combo, std::wstring& value, ExchangeDirection direction);
