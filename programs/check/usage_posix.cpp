#include "usage.h"

const char* const kPortLookupHelp =
    "  --port NAME  serial port, COM<n>: (default COM2:): $TARROWIN_DEVICE_DIR/com<n>\n"
    "               when that variable is set, else the line for COM<n>: in\n"
    "               ports.conf, else /dev/ttyS<n-1>\n";

const char* const kListPortsHelp =
    "  --list-ports list the serial ports: device, driver, links, USB identity, use\n"
    "               now and the port name that reaches each\n";
