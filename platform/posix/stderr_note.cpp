#include "platform/posix/stderr_note.h"

#include "platform/standard_streams.h"

#include <cerrno>
#include <cwchar>
#include <locale.h>
#include <mutex>
#include <set>

namespace linux_platform {

namespace {

// Decoding as UTF-8 whatever the user's locale: the C library's codec on this thread, in a
// locale made once.
class Utf8Scope {
  public:
    Utf8Scope() : m_previous(Utf8() != nullptr ? ::uselocale(Utf8()) : nullptr) {}
    ~Utf8Scope() {
        if (m_previous != nullptr) {
            ::uselocale(m_previous);
        }
    }
    Utf8Scope(const Utf8Scope&) = delete;
    Utf8Scope& operator=(const Utf8Scope&) = delete;

  private:
    static locale_t Utf8() {
        static const locale_t locale = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
        return locale;
    }

    locale_t m_previous;
};

bool IsControl(wchar_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

} // namespace

// A path from a ports file or a device's own name may hold any byte but a blank: none may
// drive the terminal. Control characters (C0, DEL and C1, which an 8-bit terminal also takes
// as raw bytes) and bytes that are no UTF-8 become '?'.
std::string Printable(std::string_view text) {
    const Utf8Scope utf8;
    std::string shown;
    shown.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        std::mbstate_t state{};
        wchar_t c = 0;
        const std::size_t used = std::mbrtowc(&c, text.data() + at, text.size() - at, &state);
        const bool decoded = used != static_cast<std::size_t>(-1) &&
                             used != static_cast<std::size_t>(-2) && used != 0;
        if (!decoded || IsControl(c)) {
            shown.push_back('?');
            at += decoded ? used : 1;
        } else {
            shown.append(text.substr(at, used));
            at += used;
        }
    }
    return shown;
}

void NoteOnce(const std::string& note) {
    static std::mutex guard;
    static std::set<std::string> noted;
    const std::lock_guard<std::mutex> lock(guard);
    if (noted.insert(note).second) {
        // Nothing is left to tell when standard error itself fails.
        static_cast<void>(sys::WriteStandardStream(sys::StandardStream::kError,
                                                   std::string(program_invocation_short_name) +
                                                       ": " + Printable(note) + "\n"));
    }
}

} // namespace linux_platform
