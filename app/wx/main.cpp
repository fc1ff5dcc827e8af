#include "modem_test_app.h"

wxIMPLEMENT_APP_NO_MAIN(CModemTestApp);

// The program takes no arguments; not even the toolkit gets to see them.
int main(int, char** argv) {
    int argc = 1;
    return wxEntry(argc, argv);
}
