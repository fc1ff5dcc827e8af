#include "template_dialog.h"

#include "resources.h"

#include <vector>

CTemplateDialog::CTemplateDialog(int templateId) : m_templateId(templateId) {}

bool CTemplateDialog::ReadControls() {
    ExchangeData(ExchangeDirection::kToMembers);
    return true;
}

bool CTemplateDialog::UpdateControls() {
    ExchangeData(ExchangeDirection::kToControls);
    return true;
}

bool CTemplateDialog::InitDialog() {
    return UpdateControls();
}

INT_PTR CTemplateDialog::DoModal() {
    const std::vector<WORD> dialogTemplate = LoadDialogTemplate(m_templateId);
    if (dialogTemplate.empty()) {
        return -1;
    }
    const INT_PTR result = DialogBoxIndirectParamW(
        GetModuleHandleW(nullptr), reinterpret_cast<LPCDLGTEMPLATEW>(dialogTemplate.data()),
        nullptr, DialogProc, reinterpret_cast<LPARAM>(this));
    m_window = nullptr;
    return result;
}

void CTemplateDialog::BeginBusy() {
    m_cursorBeforeTest = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
}

void CTemplateDialog::EndBusy() {
    SetCursor(m_cursorBeforeTest);
}

INT_PTR CALLBACK CTemplateDialog::DialogProc(HWND window, UINT message, WPARAM wParam,
                                             LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        auto* dialog = reinterpret_cast<CTemplateDialog*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        dialog->m_window = window;
        return dialog->InitDialog() ? TRUE : FALSE;
    }
    auto* dialog = reinterpret_cast<CTemplateDialog*>(GetWindowLongPtrW(window, DWLP_USER));
    return dialog != nullptr ? dialog->HandleMessage(message, wParam) : FALSE;
}

INT_PTR CTemplateDialog::HandleMessage(UINT message, WPARAM wParam) {
    switch (message) {
    case WM_COMMAND:
        // Notifications (edit changes, list selections) carry other codes; only clicks and
        // the dialog manager's commands are BN_CLICKED.
        return HIWORD(wParam) == BN_CLICKED && HandleCommand(LOWORD(wParam)) ? TRUE : FALSE;
    case WM_SETCURSOR:
        if (!m_busyRules.TestRunning()) {
            return FALSE;
        }
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        SetWindowLongPtrW(m_window, DWLP_MSGRESULT, TRUE);
        return TRUE;
    default:
        return FALSE;
    }
}

bool CTemplateDialog::HandleCommand(int id) {
    if (id == IDOK || id == IDCANCEL) {
        if (m_busyRules.DeferEnd(id)) {
            return true;
        }
        if (id == IDOK) {
            OnOK();
        } else {
            OnCancel();
        }
        return true;
    }
    return m_busyRules.TestRunning() || OnCommand(id);
}

void CTemplateDialog::OnOK() {
    if (ReadControls()) {
        EndDialog(m_window, IDOK);
    }
}

void CTemplateDialog::OnCancel() {
    EndDialog(m_window, IDCANCEL);
}
