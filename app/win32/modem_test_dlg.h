#pragma once

#include "template_dialog.h"

#include "port/com_port.h"

#include <windows.h>

#include <string>

// The program's icon in the two sizes the window shows, both from the one icon resource.
struct DialogIcons {
    HICON big = nullptr;
    HICON compact = nullptr;
};

// The test dialog: a result box, a port field with a list of ports, and the "RS232" and
// "SYNH" buttons that run the link check and the status query on m_port.
class CModemTestDlg : public CTemplateDialog {
  public:
    CModemTestDlg();

    DialogIcons m_icon;
    // What the modem tests use of their owner, with ReadControls and UpdateControls.
    CComPort m_port;
    std::wstring m_result;
    std::wstring m_portName;

    void RunLinkCheck();
    void RunStatusQuery();

  protected:
    void ExchangeData(ExchangeDirection direction) override;
    bool InitDialog() override;
    bool OnCommand(int id) override;
};
