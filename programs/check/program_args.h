#pragma once

#include <string>
#include <vector>

// The arguments after the program name, as UTF-8. On Linux they are the bytes as given; on
// Windows the command line is read as the system keeps it, in UTF-16, since argv there is in
// the ANSI code page and loses every character that page lacks.
std::vector<std::string> ProgramArguments(int argc, char** argv);
