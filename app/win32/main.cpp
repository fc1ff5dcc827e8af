#include "modem_test_app.h"

#include <windows.h>

// The program takes no arguments.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    CModemTestApp app;
    return app.Run();
}
