#include "modem_test_app.h"

#include "modem_test_dlg.h"
#include "resources.h"
#include "sockets_layer.h"

#include "platform/system.h"
#include "res/resource.h"

#include <wx/msgdlg.h>

#include <cstdlib>

bool CModemTestApp::StartUp() {
    if (!InitSocketsLayer()) {
        wxMessageBox(LoadStringResource(IDS_SOCKETS_INIT_FAILED), GetAppName(),
                     wxOK | wxICON_EXCLAMATION | wxSTAY_ON_TOP);
        m_exitStatus = EXIT_FAILURE;
        return false;
    }
    SetVendorName("Local AppWizard-Generated Applications");
    // From here on SIGTERM and the like end the dialog, and the program only once the port
    // is closed, with the shell's status for that signal.
    sys::CatchTerminationRequests();
    RunDialog();
    if (const int signal = sys::TerminationRequest()) {
        m_exitStatus = 128 + signal;
    }
    return false;
}

// The dialog object, and with it the port, is gone when this returns.
void CModemTestApp::RunDialog() {
    // The toolkit takes the only top-level window as the main window while it exists.
    CModemTestDlg dialog;
    dialog.DoModal();
}

// The toolkit treats a false OnInit as a failed start and exits with -1, so OnInit always
// succeeds and OnRun, not a main loop, decides how the program ends.
bool CModemTestApp::OnInit() {
    m_mainLoopWanted = StartUp();
    return true;
}

int CModemTestApp::OnRun() {
    return m_mainLoopWanted ? wxApp::OnRun() : m_exitStatus;
}
