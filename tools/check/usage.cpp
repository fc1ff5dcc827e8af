#include "usage.h"

const char* const kUsageText =
    "Usage: tarrowin-check [--port NAME] [--json] link|status\n"
    "\n"
    "Runs one of the Tarrowin Test modem tests without a window.\n"
    "  link     send the self-test command and compare the reply with the test pattern\n"
    "  status   send the status command and report the fields of the reply\n"
    "\n"
    "Options:\n"
    "  --port NAME  serial port, COM<n>: (default COM2:); COMn: opens /dev/ttyS<n-1>,\n"
    "               or $TARROWIN_DEVICE_DIR/com<n> when that variable is set\n"
    "  --json       print one JSON object instead of the result text\n"
    "  -h, --help   print this help and exit\n"
    "\n"
    "Progress goes to standard error, the result to standard output.\n"
    "Exit status: 0 link confirmed or status reported, 1 usage error,\n"
    "2 port not opened or command not written, 3 no data, 4 reply did not match or\n"
    "could not be parsed, 5 output could not be written, 128+n ended by signal n.\n";
