#include "platform/posix/stderr_note.h"

#include "platform/shared/printable_text.h"
#include "platform/standard_streams.h"

#include <cerrno>
#include <mutex>
#include <set>

namespace posix_platform {

void NoteOnce(const std::string& note) {
    static std::mutex guard;
    static std::set<std::string> noted;
    const std::lock_guard<std::mutex> lock(guard);
    if (noted.insert(note).second) {
        // Nothing is left to tell when standard error itself fails.
        static_cast<void>(sys::WriteStandardStream(
            sys::StandardStream::kError, std::string(program_invocation_short_name) + ": " +
                                             platform_shared::OneLineText(note) + "\n"));
    }
}

} // namespace posix_platform
