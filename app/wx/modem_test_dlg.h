#pragma once

#include "template_dialog.h"
#include "termination_watch.h"

#include "app/busy_rules.h"

#include "port/com_port.h"

#include <wx/iconbndl.h>

#include <string>

// The test dialog: a result box, a port field with a list of ports, and the "RS232" and
// "SYNH" buttons that run the link check and the status query on m_port.
class CModemTestDlg : public CTemplateDialog {
  public:
    CModemTestDlg();

    wxIconBundle m_icon;
    // What the modem tests use of their owner, with ReadControls and UpdateControls.
    CComPort m_port;
    std::wstring m_result;
    std::wstring m_portName;

    void RunLinkCheck();
    void RunStatusQuery();

  protected:
    void ExchangeData(ExchangeDirection direction) override;
    bool InitDialog() override;

  private:
    template <class Test> void RunWhileBusy(Test test);
    void OnRs232Button(wxCommandEvent& event);
    void OnSynhButton(wxCommandEvent& event);

    TerminationWatch m_terminationWatch;
    BusyRules m_busyRules;

    wxDECLARE_EVENT_TABLE();
};
