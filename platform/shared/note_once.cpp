#include "platform/shared/note_once.h"

#include "platform/shared/printable_text.h"
#include "platform/standard_streams.h"

#include <mutex>
#include <set>

namespace platform_shared {

void NoteOnce(const std::string& program, const std::string& note) {
    static std::mutex guard;
    static std::set<std::string> noted;
    const std::lock_guard<std::mutex> lock(guard);
    if (noted.insert(note).second) {
        // Nothing is left to tell when standard error itself fails, or a window program has none.
        static_cast<void>(sys::WriteStandardStream(sys::StandardStream::kError,
                                                   program + ": " + OneLineText(note) + "\n"));
    }
}

} // namespace platform_shared
