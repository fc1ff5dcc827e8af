#include "usage.h"

const char* const kPortLookupHelp =
    "  --port NAME  serial port, COM<n>: (default COM2:): $TARROWIN_DEVICE_DIR/com<n>\n"
    "               when that variable is set, else the line for COM<n>: in\n"
    "               ports.conf, else /dev/ttyS<n-1>\n";
