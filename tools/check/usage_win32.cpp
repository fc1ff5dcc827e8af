#include "usage.h"

const char* const kPortLookupHelp =
    "  --port NAME  serial port, COM<n>: (default COM2:): the system's \\\\.\\COM<n>,\n"
    "               the port that Device Manager lists as COM<n>\n";

const char* const kListPortsHelp =
    "  --list-ports list the serial ports of the registry's SERIALCOMM: device, driver,\n"
    "               friendly name, USB identity, use now\n";
