#pragma once

// Standard output and error for programs that hold a port: a termination request must end
// the run whatever the reader of those streams does, so a write it is waiting for is
// abandoned rather than waited for.

#include <string_view>

namespace sys {

enum class StandardStream { kOutput, kError };

struct StreamWriteOutcome {
    enum class Result { kWritten, kFailed, kAbandoned };
    Result result;
    int error; // errno (the C runtime's on Windows) when the write failed
};

// Writes all of `text` and waits until it went out. Once a termination request has come, a
// write that does not finish within a moment is abandoned: it may still go out later, or
// never.
StreamWriteOutcome WriteStandardStream(StandardStream stream, std::string_view text);

} // namespace sys
