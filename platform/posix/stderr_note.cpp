#include "platform/posix/stderr_note.h"

#include "platform/shared/printable_text.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>

namespace posix_platform {

void NoteOnce(const std::string& note) {
    static std::mutex guard;
    static std::set<std::string> noted;
    const std::lock_guard<std::mutex> lock(guard);
    if (noted.insert(note).second) {
        // Nothing is left to tell when standard error itself fails.
        static_cast<void>(std::fprintf(stderr, "%s: %s\n", program_invocation_short_name,
                                       platform_shared::OneLineText(note).c_str()));
    }
}

} // namespace posix_platform
