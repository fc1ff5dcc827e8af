#include "modem_test_app.h"

#include "modem_test_dlg.h"
#include "resources.h"
#include "sockets_layer.h"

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
    // The toolkit takes the only top-level window as the main window while it exists.
    CModemTestDlg dialog;
    dialog.DoModal();
    return false;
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
