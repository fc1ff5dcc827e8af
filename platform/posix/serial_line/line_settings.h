#pragma once

#include "platform/serial_types.h"

#include <optional>
#include <termios.h>

namespace posix_platform {

// What a port keeps of the line-settings record before anything was applied to it.
sys::LineSettings InitialLineSettings();

// The record as a tty's termios shows it: baud rate, byte size, parity, stop bits, parity
// checking and flow control from termios, every other field as `kept` has it.
sys::LineSettings LineSettingsFromTermios(const termios& attributes, const sys::LineSettings& kept);

// The raw-mode termios for a record, starting from a tty's current one; none when the record
// asks for what a Linux tty cannot do (a rate outside the termios table, 1.5 stop bits, a byte
// size outside 5..8, software or DSR flow control, RTS handshake apart from CTS flow control).
std::optional<termios> TermiosForLineSettings(const termios& current,
                                              const sys::LineSettings& settings);

// Whether a tty took every part of `wanted` that matters to the line; tcsetattr succeeds when
// any one change took.
bool TermiosTook(const termios& wanted, const termios& actual);

// Applies a record to a tty: termios, read back and compared (a tty that did not take all of it
// is put back as it was), then DTR and RTS.
bool ApplyLineSettings(int fd, const sys::LineSettings& settings);

} // namespace posix_platform
