#pragma once

namespace posix_platform {

// Raises or lowers DTR and RTS. Pseudo-terminals have no modem lines: their refusal counts as
// done, any other failure does not.
bool SetModemLines(int fd, bool dtrOn, bool rtsOn);

} // namespace posix_platform
