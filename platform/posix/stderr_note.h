#pragma once

#include <string>
#include <string_view>

namespace posix_platform {

// Writes "<program>: <note>" as one line on standard error, each note once a process: the
// dialog opens its port many times and should say a thing once.
void NoteOnce(const std::string& note);

} // namespace posix_platform
