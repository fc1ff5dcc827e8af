#pragma once

#include <string_view>

// Writes all of `text` to standard output and flushes it. False when any of it could not be
// written; then one line saying why ("tarrowin-check: write error: No space left on device")
// has gone to standard error.
bool WriteStandardOutput(std::string_view text);
