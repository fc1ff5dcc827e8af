#pragma once

#include "data_exchange.h"

#include <wx/event.h>

class wxCloseEvent;
class wxDialog;
class wxKeyEvent;

// A dialog object that lives before and after its window, as the modem tests expect of
// their owner: the modal run creates the window from a dialog template, routes the
// window's events through this object and destroys the window when the dialog ends.
// Enter gives OK (read the controls, then end), except on a focused push button, which it
// clicks; Escape and the close button give Cancel.
class CTemplateDialog : public wxEvtHandler {
  public:
    bool ReadControls();
    bool UpdateControls();

    // Returns wxID_OK or wxID_CANCEL, or wxID_NONE when the template could not be loaded.
    int DoModal();

  protected:
    explicit CTemplateDialog(int templateId);

    virtual void ExchangeData(ExchangeDirection direction) = 0;
    // Runs once the window and its controls exist, before it is shown. True: the first
    // control that takes the focus gets it.
    virtual bool InitDialog();

    // The window and its controls; only during DoModal.
    wxDialog& Window() const { return *m_window; }
    template <class Control> Control& GetControl(int id) const {
        return *wxStaticCast(FindControl(id), Control);
    }
    void EndDialog(int result);

  private:
    wxWindow* FindControl(int id) const;
    void OnCharHook(wxKeyEvent& event);
    void OnCloseWindow(wxCloseEvent& event);
    void OnEnter();
    void OnOK();
    void OnCancel();

    int m_templateId;
    wxDialog* m_window = nullptr;

    wxDECLARE_EVENT_TABLE();
};
