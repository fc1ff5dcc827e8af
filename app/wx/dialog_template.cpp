#include "dialog_template.h"

#include "res/dialog_template.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/fontenum.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace {

wxFont TemplateFont(const DialogTemplate& dialogTemplate) {
    wxFontInfo font(dialogTemplate.fontPoints);
    if (wxFontEnumerator::IsValidFacename(dialogTemplate.fontFace)) {
        font.FaceName(dialogTemplate.fontFace);
    } else {
        font.Family(wxFONTFAMILY_SWISS);
    }
    return wxFont(font);
}

long WindowStyle(unsigned style) {
    return ((style & kStyleBorder) ? wxBORDER_SUNKEN : 0) |
           ((style & kStyleVScroll) ? wxVSCROLL : 0);
}

// The parent owns the controls it is given.
void CreateControl(wxDialog& window, const ControlTemplate& control) {
    const wxPoint position = window.ConvertDialogToPixels(wxPoint(control.rect.x, control.rect.y));
    wxSize size = window.ConvertDialogToPixels(wxSize(control.rect.width, control.rect.height));
    const long style = WindowStyle(control.style);
    switch (control.controlClass) {
    case ControlClass::kStatic:
        new wxStaticText(&window, control.id, control.text, position, size, style | wxALIGN_LEFT);
        break;
    case ControlClass::kEdit:
        new wxTextCtrl(
            &window, control.id, control.text, position, size,
            style | ((control.style & kStyleMultiLine) ? wxTE_MULTILINE | wxTE_WORDWRAP : 0));
        break;
    case ControlClass::kButton:
        new wxButton(&window, control.id, control.text, position, size, style);
        break;
    case ControlClass::kComboBox:
        // The template's height includes the dropped list; the field's is the toolkit's.
        size.y = wxDefaultCoord;
        new wxComboBox(&window, control.id, control.text, position, size, 0, nullptr,
                       style | ((control.style & kStyleDropDown) ? wxCB_DROPDOWN : 0));
        break;
    }
}

} // namespace

bool CreateDialogFromTemplate(wxDialog& window, const DialogTemplate& dialogTemplate) {
    const DialogRect& rect = dialogTemplate.rect;
    if (!window.Create(nullptr, dialogTemplate.id, dialogTemplate.caption, wxPoint(rect.x, rect.y),
                       wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX)) {
        return false;
    }
    // Dialog units follow the dialog's font, so the font comes first.
    window.SetFont(TemplateFont(dialogTemplate));
    window.SetClientSize(window.ConvertDialogToPixels(wxSize(rect.width, rect.height)));
    for (std::size_t i = 0; i < dialogTemplate.controlCount; ++i) {
        CreateControl(window, dialogTemplate.controls[i]);
    }
    return true;
}
