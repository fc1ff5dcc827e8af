#pragma once

#include <string>
#include <sys/types.h>

namespace posix_platform {

enum class TtyKind { kSerialLine, kOther, kUnknown };

// What the kernel's table of tty drivers says a character device number is: a serial line
// (a serial port driver or a pseudo-terminal's slave side), something else (the controlling
// terminal, the console, the pseudo-terminal multiplexer and masters, virtual consoles, not
// a tty at all). Where the table cannot be read, sysfs and the pseudo-terminals' major number
// decide; unknown when neither can. Numbers reserved for serial lines need no table.
TtyKind KindOfDevice(dev_t device);

struct TtyDriver {
    TtyKind kind = TtyKind::kUnknown;
    std::string name; // as the table names it: serial, pty_slave, usbserial, acm
};

// The same, with the driver's name.
TtyDriver DriverOfDevice(dev_t device);

} // namespace posix_platform
