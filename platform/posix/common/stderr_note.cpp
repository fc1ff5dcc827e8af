#include "platform/posix/common/stderr_note.h"

#include "platform/shared/note_once.h"

#include <cerrno>

namespace posix_platform {

void NoteOnce(const std::string& note) {
    platform_shared::NoteOnce(program_invocation_short_name, note);
}

} // namespace posix_platform
