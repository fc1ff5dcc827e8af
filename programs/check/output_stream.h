#pragma once

#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>

// How a write to standard output ended.
enum class OutputResult { kWritten, kFailed, kAbandoned };

// Writes all of `text` to standard output. On a failure one line saying why
// ("tarrowin-check: write error: No space left on device") has gone to standard error;
// abandoned, a termination request came while the reader did not take the text.
OutputResult WriteStandardOutput(std::string_view text);

// "tarrowin-check: <line>" on standard error, the line made safe for a terminal first.
void Note(std::string_view line);

// Standard error as a stream whose every flush is one write of what gathered since.
class StandardErrorStream : public std::ostream {
  public:
    StandardErrorStream() : std::ostream(&m_buffer) {}

  private:
    class Buffer : public std::streambuf {
      protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* text, std::streamsize count) override;
        int sync() override;

      private:
        std::string m_gathered;
    };

    Buffer m_buffer;
};
