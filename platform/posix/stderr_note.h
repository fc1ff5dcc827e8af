#pragma once

#include <string>
#include <string_view>

namespace linux_platform {

// Writes "<program>: <note>" as one line on standard error, each note once a process: the
// dialog opens its port many times and should say a thing once.
void NoteOnce(const std::string& note);

// `text` with every control character (C0, DEL, C1) and every byte that is no UTF-8 as '?'.
std::string Printable(std::string_view text);

} // namespace linux_platform
