#include "dialog_template_handler.h"

#include <wx/dialog.h>

CDialogTemplateHandler::CDialogTemplateHandler() {
    XRC_ADD_STYLE(wxCAPTION);
    XRC_ADD_STYLE(wxSYSTEM_MENU);
    XRC_ADD_STYLE(wxCLOSE_BOX);
    AddWindowStyles();
}

wxObject* CDialogTemplateHandler::DoCreateResource() {
    XRC_MAKE_INSTANCE(dialog, wxDialog)
    dialog->Create(m_parentAsWindow, GetID(), GetText("title"), wxDefaultPosition, wxDefaultSize,
                   GetStyle("style", wxDEFAULT_DIALOG_STYLE), GetName());
    SetupWindow(dialog);
    dialog->SetClientSize(GetSize("size", dialog));
    dialog->Move(GetPosition("pos"));
    CreateChildren(dialog);
    return dialog;
}

bool CDialogTemplateHandler::CanHandle(wxXmlNode* node) {
    return IsOfClass(node, "wxDialog");
}
