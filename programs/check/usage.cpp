#include "usage.h"

std::string UsageText() {
    return std::string(
               "Usage: tarrowin-check [--port NAME] [--json | --openmetrics] [--textfile-dir DIR]\n"
               "                      [--trace FILE] link|status\n"
               "       tarrowin-check --list-ports [--json]\n"
               "\n"
               "Runs one of the Tarrowin Test modem tests without a window.\n"
               "  link     send the self-test command and compare the reply with the test pattern\n"
               "  status   send the status command and report the fields of the reply\n"
               "\n"
               "Options:\n") +
           kPortLookupHelp +
           "  --json       print one JSON object instead of the result text\n"
           "  --openmetrics\n"
           "               print the result as OpenMetrics text instead of the result text\n"
           "  --textfile-dir DIR\n"
           "               also write the metrics to DIR/tarrowin_<port>_<test>.prom, atomically,\n"
           "               for node_exporter's textfile collector\n"
           "  --trace FILE write a trace of the exchange to FILE (- for standard error): each\n"
           "               byte sent and received with its time, what ended the read\n" +
           kListPortsHelp +
           "  -h, --help   print this help and exit\n"
           "  --version    print the program's name and version and exit\n"
           "\n"
           "Progress goes to standard error, the result to standard output.\n"
           "Exit status: 0 link confirmed or status reported, 1 usage error,\n"
           "2 port not opened or command not written, 3 no data, 4 reply did not match or\n"
           "could not be parsed, 5 output, metrics or trace file could not be written, 128+n\n"
           "ended by signal n.\n";
}
