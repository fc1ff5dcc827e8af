#pragma once

#include <wx/xrc/xmlres.h>

// Creates a dialog from its template. Unlike the toolkit's own handler it applies the
// template's font first, so that the dialog's size in dialog units follows that font, as
// its controls' positions and sizes do.
class CDialogTemplateHandler : public wxXmlResourceHandler {
  public:
    CDialogTemplateHandler();

    wxObject* DoCreateResource() override;
    bool CanHandle(wxXmlNode* node) override;
};
