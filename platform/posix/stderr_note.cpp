#include "platform/posix/stderr_note.h"

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <set>

namespace linux_platform {

namespace {

// A path from a ports file may hold any byte but a blank: none may drive the terminal.
std::string Printable(std::string text) {
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
            c = '?';
        }
    }
    return text;
}

} // namespace

void NoteOnce(const std::string& note) {
    static std::mutex guard;
    static std::set<std::string> noted;
    const std::lock_guard<std::mutex> lock(guard);
    if (noted.insert(note).second) {
        // Nothing is left to tell when standard error itself fails.
        static_cast<void>(std::fprintf(stderr, "%s: %s\n", program_invocation_short_name,
                                       Printable(note).c_str()));
    }
}

} // namespace linux_platform
