#pragma once

#include <string>

namespace platform_shared {

// Writes "<program>: <note>" as one line on standard error, each note once a process: the
// dialog opens its port many times and should say a thing once.
void NoteOnce(const std::string& program, const std::string& note);

} // namespace platform_shared
