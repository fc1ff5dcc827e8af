#include "template_dialog.h"

#include "resources.h"

#include <wx/button.h>
#include <wx/dialog.h>

namespace {

void FocusFirstTabStop(wxWindow& window) {
    for (wxWindow* child : window.GetChildren()) {
        if (child->AcceptsFocus()) {
            child->SetFocus();
            return;
        }
    }
}

// What the mouse or Space would do to the button.
void Click(wxButton& button) {
    wxCommandEvent click(wxEVT_BUTTON, button.GetId());
    click.SetEventObject(&button);
    button.ProcessWindowEvent(click);
}

} // namespace

CTemplateDialog::CTemplateDialog(int templateId) : m_templateId(templateId) {}

bool CTemplateDialog::ReadControls() {
    ExchangeData(ExchangeDirection::kToMembers);
    return true;
}

bool CTemplateDialog::UpdateControls() {
    ExchangeData(ExchangeDirection::kToControls);
    // The test goes on into a port wait right after this: paint now, not later.
    m_window->Update();
    return true;
}

bool CTemplateDialog::InitDialog() {
    return UpdateControls();
}

int CTemplateDialog::DoModal() {
    wxDialog window;
    if (!LoadDialogTemplate(window, m_templateId)) {
        return wxID_NONE;
    }
    m_window = &window;
    window.PushEventHandler(this);
    if (InitDialog()) {
        FocusFirstTabStop(window);
    }
    const int result = window.ShowModal();
    window.PopEventHandler();
    m_window = nullptr;
    return result;
}

wxWindow* CTemplateDialog::FindControl(int id) const {
    return m_window->FindWindow(id);
}

void CTemplateDialog::OnCharHook(wxKeyEvent& event) {
    switch (event.GetKeyCode()) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
        OnEnter();
        break;
    case WXK_ESCAPE:
        OnCancel();
        break;
    default:
        event.Skip();
    }
}

void CTemplateDialog::OnEnter() {
    if (auto* button = dynamic_cast<wxButton*>(wxWindow::FindFocus())) {
        Click(*button);
    } else {
        OnOK();
    }
}

void CTemplateDialog::OnCloseWindow(wxCloseEvent&) {
    OnCancel();
}

void CTemplateDialog::OnOK() {
    if (ReadControls()) {
        EndDialog(wxID_OK);
    }
}

void CTemplateDialog::OnCancel() {
    EndDialog(wxID_CANCEL);
}

void CTemplateDialog::EndDialog(int result) {
    m_window->EndModal(result);
}

// clang-format off
wxBEGIN_EVENT_TABLE(CTemplateDialog, wxEvtHandler)
    EVT_CHAR_HOOK(CTemplateDialog::OnCharHook)
    EVT_CLOSE(CTemplateDialog::OnCloseWindow)
wxEND_EVENT_TABLE()
