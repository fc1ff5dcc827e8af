#pragma once

#include "check_run.h"

#include <string>
#include <string_view>

// tarrowin_<port>_<test>.prom, for node_exporter's textfile collector. The port part keeps
// ASCII letters, digits and '-' and writes every other byte of the UTF-8 name as _XX (hex),
// so that it is one plain file name, and two names give two files.
std::string TextfileName(std::string_view portName, CheckTest test);

// Whether that name, and the temporary name it is written under, fit in a file name. Only a
// port name far too long for a port (which the run has refused) makes one that does not.
bool TextfileNameFits(const CheckReport& report);

// Replaces the report's file in `directory` with its exposition, atomically.
bool WriteTextfile(const std::string& directory, const CheckReport& report, std::string& error);
