#pragma once

#include <string>
#include <utility>

namespace win32_platform {

// Records, for the calling thread, why the operation just failed: `what` (naming the device or
// lock), a colon and the system's own words for GetLastError(), as in
// "cannot open \\.\COM10: Access is denied.". GetLastError() is kept as it was.
void SetSystemFailureReason(const std::string& what);
// The same for an error code that did not come through GetLastError().
void SetSystemFailureReason(const std::string& what, unsigned long error);
// A reason that is ours, not the system's: the whole text.
void SetFailureReason(std::string reason);
const std::string& FailureReason();
// The system's message for an error, without the line end it comes with.
std::string SystemWords(unsigned long error);

// How the line of this thread's open port went away: the device and the system's words for
// GetLastError(), which is kept as it was. An open clears it.
void SetSystemLineLoss(const std::string& device);
void ClearLineLoss();
const std::pair<std::string, std::string>& LineLoss();

} // namespace win32_platform
