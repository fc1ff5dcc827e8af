#include "data_exchange.h"

#include "app/port_list.h"

#include <wx/combobox.h>
#include <wx/textctrl.h>

namespace {

int FindEntryWithPrefix(const wxComboBox& combo, const std::wstring& prefix) {
    const unsigned count = combo.GetCount();
    for (unsigned i = 0; i < count; ++i) {
        if (BeginsWithNoCase(combo.GetString(i).ToStdWstring(), prefix)) {
            return static_cast<int>(i);
        }
    }
    return wxNOT_FOUND;
}

} // namespace

void ExchangeText(wxTextCtrl& box, std::wstring& value, ExchangeDirection direction) {
    if (direction == ExchangeDirection::ToMembers) {
        value = box.GetValue().ToStdWstring();
    } else {
        box.ChangeValue(value);
    }
}

void ExchangeComboText(wxComboBox& combo, std::wstring& value, ExchangeDirection direction) {
    if (direction == ExchangeDirection::ToMembers) {
        value = combo.GetValue().ToStdWstring();
        return;
    }
    const int entry = FindEntryWithPrefix(combo, value);
    if (entry != wxNOT_FOUND) {
        combo.SetSelection(entry);
    } else {
        combo.ChangeValue(value);
    }
}
