#pragma once

#include "platform/posix/common/unique_fd.h"

#include <cstddef>
#include <string_view>

namespace posix_platform {

// Writes to a descriptor that is shared with others (standard output, standard error) without
// ever waiting for its reader and without changing the shared file description's flags: a
// regular file is written as it is, a socket with a flag of the call, a pipe, FIFO or
// terminal through a non-blocking open of its own.
class NonblockingWrite {
  public:
    explicit NonblockingWrite(int fd);

    struct Result {
        std::size_t written;
        int error; // 0 when all went out, EAGAIN when the rest would wait, errno otherwise
    };

    // As much of `text` as goes out at once. With no way to write without waiting, nothing
    // goes out and the error is EAGAIN.
    Result Write(std::string_view text);

  private:
    enum class Mode { kPlain, kSocket, kOwnDescription, kNone };

    Mode m_mode = Mode::kNone;
    int m_fd;
    UniqueFd m_own;
};

} // namespace posix_platform
