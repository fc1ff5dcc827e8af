#include "platform/posix/serial_line/modem_lines.h"

#include <cerrno>
#include <sys/ioctl.h>

namespace posix_platform {
namespace {

bool SetLine(int fd, int line, bool on) {
    if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line) == 0) {
        return true;
    }
    return errno == ENOTTY || errno == EINVAL;
}

} // namespace

bool SetModemLines(int fd, bool dtrOn, bool rtsOn) {
    const bool dtr = SetLine(fd, TIOCM_DTR, dtrOn);
    const bool rts = SetLine(fd, TIOCM_RTS, rtsOn);
    return dtr && rts;
}

} // namespace posix_platform
