#pragma once

#include <string>

namespace win32_platform {

// platform_shared::NoteOnce, for this program.
void NoteOnce(const std::string& note);

} // namespace win32_platform
