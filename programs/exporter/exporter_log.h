#pragma once

#include <string>

// One line on standard error, "tarrowin-exporter: TEXT", written at once so that the lines of
// threads do not mix.
void Log(const std::string& text);
