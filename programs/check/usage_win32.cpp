#include "usage.h"

const char* const kPortLookupHelp =
    "  --port NAME  serial port, COM<n>: (default COM2:): the network port on the line\n"
    "               for COM<n>: in %APPDATA%\\tarrowin\\ports.conf, then in\n"
    "               %ProgramData%\\tarrowin\\ports.conf, else the system's \\\\.\\COM<n>,\n"
    "               the port that Device Manager lists as COM<n>\n";

const char* const kListPortsHelp =
    "  --list-ports list the serial ports of the registry's SERIALCOMM and the network\n"
    "               ports of the ports files: device, driver, friendly name, USB\n"
    "               identity, use now\n";
