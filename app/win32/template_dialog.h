#pragma once

#include "busy_loop.h"
#include "data_exchange.h"

#include "app/busy_rules.h"
#include "app/marshalled_owner.h"

#include <windows.h>

#include <optional>

// A dialog object that lives before and after its window, as the modem tests expect of
// their owner: the modal run creates the window from a dialog template through the system's
// dialog manager, routes the window's messages to this object and destroys the window when
// the dialog ends. The dialog manager turns Enter into OK (or a click of the focused push
// button) and Escape into Cancel; OK reads the controls, then ends; Cancel and the close
// button end without reading.
class CTemplateDialog {
  public:
    CTemplateDialog(const CTemplateDialog&) = delete;
    CTemplateDialog& operator=(const CTemplateDialog&) = delete;

    bool ReadControls();
    bool UpdateControls();

    // Returns IDOK or IDCANCEL, or -1 when the template could not be loaded or the window
    // not be made.
    INT_PTR DoModal();

  protected:
    explicit CTemplateDialog(int templateId);
    virtual ~CTemplateDialog() = default;

    virtual void ExchangeData(ExchangeDirection direction) = 0;
    // Runs once the window and its controls exist, before it is shown. True: the first
    // control that takes the focus gets it.
    virtual bool InitDialog();
    // A command from control `id`; true when handled.
    virtual bool OnCommand(int id) = 0;

    // Runs `test(owner)` on a worker thread while the window goes on answering the desktop,
    // ignores input and shows the wait cursor; `owner`'s hooks run on this thread. An end of
    // the dialog asked for meanwhile follows once the test has ended.
    template <class Owner, class Test> void RunWhileBusy(Owner& owner, Test test) {
        m_busyRules.RunTest(
            [&] {
                BeginBusy();
                BusyLoop loop(m_window);
                RunTestOffUiThread(owner, loop, test);
                EndBusy();
            },
            [this](std::optional<int> end) {
                if (end) {
                    HandleCommand(*end);
                }
            });
    }

    // The window and its controls; only during DoModal.
    HWND Window() const { return m_window; }
    HWND Control(int id) const { return GetDlgItem(m_window, id); }

  private:
    static INT_PTR CALLBACK DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    INT_PTR HandleMessage(UINT message, WPARAM wParam);
    bool HandleCommand(int id);
    void BeginBusy();
    void EndBusy();
    void OnOK();
    void OnCancel();

    int m_templateId;
    HWND m_window = nullptr;
    BusyRules m_busyRules;
    HCURSOR m_cursorBeforeTest = nullptr;
};
