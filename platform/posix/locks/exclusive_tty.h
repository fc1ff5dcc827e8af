#pragma once

#include "platform/posix/common/unique_fd.h"
#include "platform/posix/locks/uucp_lock.h"

#include <memory>
#include <string>
#include <termios.h>

namespace posix_platform {

// An open serial tty in exclusive use, seen the way Linux serial programs look for each
// other: flock on the tty (picocom, tio, pyserial), the kernel's exclusive mode (TIOCEXCL),
// and a UUCP lock file (minicom). Giving it up puts the line settings back as they were found
// and releases all three.
class ExclusiveTty {
  public:
    // Opens the serial line at a path (links followed) for reading and writing, non-blocking,
    // never creating or truncating anything. None, with the failure reason set, when the path
    // is no serial tty or when the flock or the lock file is held elsewhere. An exclusive mode
    // without either is taken over while no other live process has the device open (its
    // program was killed), and refused, naming the processes, while one has.
    static std::unique_ptr<ExclusiveTty> Open(const std::string& path);

    // Only Open can make one: it alone has set the exclusive mode that the destructor clears.
    class OpenedKey {
        friend class ExclusiveTty;
        OpenedKey() = default;
    };
    ExclusiveTty(OpenedKey, UniqueFd fd, UucpLock lock, const termios& found)
        : m_fd(std::move(fd)), m_lock(std::move(lock)), m_found(found) {}
    ~ExclusiveTty();
    ExclusiveTty(const ExclusiveTty&) = delete;
    ExclusiveTty& operator=(const ExclusiveTty&) = delete;

    int Fd() const { return m_fd.Get(); }

  private:
    UniqueFd m_fd; // closing it releases the flock
    UucpLock m_lock;
    termios m_found; // the line settings at open, put back at close
};

} // namespace posix_platform
