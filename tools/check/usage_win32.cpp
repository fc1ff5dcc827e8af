#include "usage.h"

const char* const kPortLookupHelp =
    "  --port NAME  serial port, COM<n>: (default COM2:): the system's \\\\.\\COM<n>,\n"
    "               the port that Device Manager lists as COM<n>\n";
