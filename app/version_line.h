#pragma once

#include "res/version.h"

#include <string>

// The dialog answers this one argument before any window, display or toolkit is involved.
inline constexpr char kVersionOption[] = "--version";

inline std::string VersionLine() {
    return std::string("tarrowin-test ") + kTarrowinVersion + "\n";
}
