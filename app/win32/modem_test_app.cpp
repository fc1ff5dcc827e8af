#include "modem_test_app.h"

#include "modem_test_dlg.h"
#include "resources.h"
#include "sockets_layer.h"

#include "platform/system.h"
#include "res/resource.h"

#include <windows.h>

#include <commctrl.h>

#include <cstdlib>
#include <string>

namespace {

// The executable's file name without folder and extension, the title of its message boxes.
std::wstring ApplicationName() {
    std::wstring path(MAX_PATH, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(length);
    const std::size_t folderEnd = path.find_last_of(L"\\/");
    std::wstring name = folderEnd == std::wstring::npos ? path : path.substr(folderEnd + 1);
    return name.substr(0, name.rfind(L'.'));
}

} // namespace

int CModemTestApp::Run() {
    if (!InitSocketsLayer()) {
        MessageBoxW(nullptr, LoadStringResource(IDS_SOCKETS_INIT_FAILED).c_str(),
                    ApplicationName().c_str(), MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND);
        return EXIT_FAILURE;
    }
    // The manifest asks for version 6 of the common controls; their classes must be there.
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX), ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    // As in the other programs; a window program has no console, though, so no console event
    // comes: the system asks it to end with WM_CLOSE, which ends the dialog like its close
    // button, once a test in progress has closed the port.
    sys::CatchTerminationRequests();
    RunDialog();
    return EXIT_SUCCESS;
}

// The dialog object, and with it the port, is gone when this returns.
void CModemTestApp::RunDialog() {
    CModemTestDlg dialog;
    dialog.DoModal();
}
