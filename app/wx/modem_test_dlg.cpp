#include "modem_test_dlg.h"

#include "busy_loop.h"
#include "resources.h"
#include "termination_watch.h"

#include "app/marshalled_owner.h"
#include "app/open_failure_log.h"
#include "app/port_list.h"

#include "modem/link_check.h"
#include "modem/status_query.h"
#include "platform/system.h"
#include "res/resource.h"

#include "trace_output.h"

#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

CModemTestDlg::CModemTestDlg()
    : CTemplateDialog(IDD_TEST_DIALOG), m_terminationWatch([this] { EndDialog(wxID_CANCEL); }) {
    m_icon = LoadIconResource(IDI_APP_ICON);
}

void CModemTestDlg::RunLinkCheck() {
    TraceTest("link");
    RunWhileBusy([](auto& owner) { LogOpenFailure(::RunLinkCheck(owner), owner.m_portName); });
}

void CModemTestDlg::RunStatusQuery() {
    TraceTest("status");
    RunWhileBusy([](auto& owner) { LogOpenFailure(::RunStatusQuery(owner), owner.m_portName); });
}

// The test keeps its button's handler until it ends, but runs on a thread of its own:
// meanwhile the window repaints and answers the desktop, input is dropped, and a close or
// termination request is carried out once the port is closed again.
template <class Test> void CModemTestDlg::RunWhileBusy(Test test) {
    m_busyRules.RunTest(
        [&] {
            m_terminationWatch.Stop();
            if (sys::TerminationRequest() == 0) {
                const wxBusyCursor busy;
                BusyLoop loop;
                RunTestOffUiThread(*this, loop, test);
                if (loop.CloseRequested()) {
                    m_busyRules.DeferEnd(wxID_CANCEL);
                }
            }
            if (sys::TerminationRequest() != 0) {
                m_busyRules.DeferEnd(wxID_CANCEL);
            }
        },
        [this](std::optional<int> end) {
            if (end) {
                EndDialog(*end);
            } else {
                m_terminationWatch.Begin();
            }
        });
}

void CModemTestDlg::ExchangeData(ExchangeDirection direction) {
    ExchangeText(GetControl<wxTextCtrl>(IDC_RESULT_EDIT), m_result, direction);
    ExchangeComboText(GetControl<wxComboBox>(IDC_PORT_COMBO), m_portName, direction);
}

bool CModemTestDlg::InitDialog() {
    CTemplateDialog::InitDialog();
    Window().SetIcons(m_icon);
    wxComboBox& ports = GetControl<wxComboBox>(IDC_PORT_COMBO);
    unsigned position = 0;
    for (const wchar_t* name : kPortNames) {
        ports.Insert(name, position++);
    }
    ports.SetSelection(0);
    m_terminationWatch.Begin();
    return true;
}

void CModemTestDlg::OnRs232Button(wxCommandEvent&) {
    RunLinkCheck();
}

void CModemTestDlg::OnSynhButton(wxCommandEvent&) {
    RunStatusQuery();
}

// clang-format off
wxBEGIN_EVENT_TABLE(CModemTestDlg, CTemplateDialog)
    EVT_BUTTON(IDC_RS232_BUTTON, CModemTestDlg::OnRs232Button)
    EVT_BUTTON(IDC_SYNH_BUTTON, CModemTestDlg::OnSynhButton)
wxEND_EVENT_TABLE()
