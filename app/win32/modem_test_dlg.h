#pragma once

#include "template_dialog.h"

#include "modem/owner_fields.h"

#include <windows.h>

#include <string>

// The program's icon in the two sizes the window shows, both from the one icon resource.
struct DialogIcons {
    HICON big = nullptr;
    HICON compact = nullptr;
};

// The test dialog: a result box, a port field with a list of ports, and the "RS232" and
// "SYNH" buttons that run the link check and the status query on m_port.
// The modem tests run on its OwnerFields (m_port, m_result, m_portName).
class CModemTestDlg : public CTemplateDialog, public OwnerFields {
  public:
    CModemTestDlg();

    DialogIcons m_icon;

    void RunLinkCheck();
    void RunStatusQuery();

  protected:
    void ExchangeData(ExchangeDirection direction) override;
    bool InitDialog() override;
    bool OnCommand(int id) override;
};
