#pragma once

#include <string>

namespace win32_platform {

// Writes "<program>: <note>" as one line on standard error, each note once a process: the
// dialog opens its port many times and should say a thing once.
void NoteOnce(const std::string& note);

} // namespace win32_platform
