#include "data_exchange.h"

#include "app/port_list.h"

#include <wx/combobox.h>
#include <wx/textctrl.h>

void ExchangeText(wxTextCtrl& box, std::wstring& value, ExchangeDirection direction) {
    if (direction == ExchangeDirection::kToMembers) {
        value = box.GetValue().ToStdWstring();
    } else {
        box.ChangeValue(value);
    }
}

void ExchangeComboText(wxComboBox& combo, std::wstring& value, ExchangeDirection direction) {
    if (direction == ExchangeDirection::kToMembers) {
        value = combo.GetValue().ToStdWstring();
        return;
    }
    const int entry = FindEntryWithPrefix(
        static_cast<int>(combo.GetCount()),
        [&combo](int i) { return combo.GetString(static_cast<unsigned>(i)).ToStdWstring(); },
        value);
    if (entry >= 0) {
        combo.SetSelection(entry);
    } else {
        combo.ChangeValue(value);
    }
}
