// On Windows the C runtime's streams, in text mode as the console and a pipe expect; the
// console's close, logoff and shutdown events end the process at the system's own time-out.

#include "platform/standard_streams.h"

#include <cerrno>
#include <cstdio>

namespace sys {

StreamWriteOutcome WriteStandardStream(StandardStream stream, std::string_view text) {
    std::FILE* const file = stream == StandardStream::kOutput ? stdout : stderr;
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool flushed = std::fflush(file) == 0;
    if (written && flushed && std::ferror(file) == 0) {
        return {StreamWriteOutcome::Result::kWritten, 0};
    }
    return {StreamWriteOutcome::Result::kFailed, errno != 0 ? errno : EIO};
}

} // namespace sys
