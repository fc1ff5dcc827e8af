#pragma once

#include <string>

// The text of --help: one text for both systems but for how a port name is found.
std::string UsageText();

// The lines of --help that say where COM<n>: leads, and what a port listing shows, on this
// system.
extern const char* const kPortLookupHelp;
extern const char* const kListPortsHelp;
