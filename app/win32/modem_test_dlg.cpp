#include "modem_test_dlg.h"

#include "resources.h"

#include "app/open_failure_log.h"
#include "app/port_list.h"

#include "modem/link_check.h"
#include "modem/status_query.h"
#include "res/resource.h"

#include "trace_output.h"

namespace {

// The message table: a click on each button and its handler.
struct CommandEntry {
    int id;
    void (CModemTestDlg::*handler)();
};

} // namespace

CModemTestDlg::CModemTestDlg() : CTemplateDialog(IDD_TEST_DIALOG) {
    m_icon.big = LoadIconResource(IDI_APP_ICON, GetSystemMetrics(SM_CXICON));
    m_icon.compact = LoadIconResource(IDI_APP_ICON, GetSystemMetrics(SM_CXSMICON));
}

// Each test runs to its end before the dialog takes its next command, as a modal step.
void CModemTestDlg::RunLinkCheck() {
    TraceTest("link");
    RunWhileBusy(*this,
                 [](auto& owner) { LogOpenFailure(::RunLinkCheck(owner), owner.m_portName); });
}

void CModemTestDlg::RunStatusQuery() {
    TraceTest("status");
    RunWhileBusy(*this,
                 [](auto& owner) { LogOpenFailure(::RunStatusQuery(owner), owner.m_portName); });
}

void CModemTestDlg::ExchangeData(ExchangeDirection direction) {
    ExchangeText(Control(IDC_RESULT_EDIT), m_result, direction);
    ExchangeComboText(Control(IDC_PORT_COMBO), m_portName, direction);
}

bool CModemTestDlg::InitDialog() {
    CTemplateDialog::InitDialog();
    SendMessageW(Window(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon.big));
    SendMessageW(Window(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon.compact));
    const HWND ports = Control(IDC_PORT_COMBO);
    WPARAM position = 0;
    for (const wchar_t* name : kPortNames) {
        SendMessageW(ports, CB_INSERTSTRING, position++, reinterpret_cast<LPARAM>(name));
    }
    SendMessageW(ports, CB_SETCURSEL, 0, 0);
    return true;
}

bool CModemTestDlg::OnCommand(int id) {
    static constexpr CommandEntry kCommands[] = {
        {IDC_RS232_BUTTON, &CModemTestDlg::RunLinkCheck},
        {IDC_SYNH_BUTTON, &CModemTestDlg::RunStatusQuery},
    };
    for (const CommandEntry& entry : kCommands) {
        if (entry.id == id) {
            (this->*entry.handler)();
            return true;
        }
    }
    return false;
}
