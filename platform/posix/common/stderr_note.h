#pragma once

#include <string>
#include <string_view>

namespace posix_platform {

// platform_shared::NoteOnce, for this program.
void NoteOnce(const std::string& note);

} // namespace posix_platform
