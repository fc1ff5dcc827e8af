#include "output_stream.h"

#include "platform/standard_streams.h"
#include "terminal_text.h"

#include <string>
#include <system_error>

OutputResult WriteStandardOutput(std::string_view text) {
    const sys::StreamWriteOutcome outcome =
        sys::WriteStandardStream(sys::StandardStream::kOutput, text);
    switch (outcome.result) {
    case sys::StreamWriteOutcome::Result::kWritten:
        return OutputResult::kWritten;
    case sys::StreamWriteOutcome::Result::kAbandoned:
        return OutputResult::kAbandoned;
    case sys::StreamWriteOutcome::Result::kFailed:
        break;
    }
    Note("write error: " + std::generic_category().message(outcome.error));
    return OutputResult::kFailed;
}

void Note(std::string_view line) {
    // Standard error is the last place to say anything: its own failure goes unreported.
    static_cast<void>(sys::WriteStandardStream(sys::StandardStream::kError,
                                               "tarrowin-check: " + OneLine(line) + "\n"));
}

StandardErrorStream::Buffer::int_type StandardErrorStream::Buffer::overflow(int_type c) {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
        m_gathered.push_back(traits_type::to_char_type(c));
    }
    return traits_type::not_eof(c);
}

std::streamsize StandardErrorStream::Buffer::xsputn(const char* text, std::streamsize count) {
    m_gathered.append(text, static_cast<std::size_t>(count));
    return count;
}

int StandardErrorStream::Buffer::sync() {
    static_cast<void>(sys::WriteStandardStream(sys::StandardStream::kError, m_gathered));
    m_gathered.clear();
    return 0;
}
