#pragma once

#include "template_dialog.h"
#include "termination_watch.h"

#include "app/busy_rules.h"

#include "modem/owner_fields.h"

#include <wx/iconbndl.h>

#include <string>

// The test dialog: a result box, a port field with a list of ports, and the "RS232" and
// "SYNH" buttons that run the link check and the status query on m_port.
// The modem tests run on its OwnerFields (m_port, m_result, m_portName).
class CModemTestDlg : public CTemplateDialog, public OwnerFields {
  public:
    CModemTestDlg();

    wxIconBundle m_icon;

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
