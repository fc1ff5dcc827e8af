#include "output_stream.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

bool WriteStandardOutput(std::string_view text) {
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    const bool flushed = std::fflush(stdout) == 0;
    if (written && flushed && std::ferror(stdout) == 0) {
        return true;
    }
    const int error = errno != 0 ? errno : EIO;
    // Standard error is the last place to say it: its own failure goes unreported.
    static_cast<void>(std::fprintf(stderr, "tarrowin-check: write error: %s\n",
                                   std::generic_category().message(error).c_str()));
    return false;
}
