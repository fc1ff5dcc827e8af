#include "platform/win32/common/failure_reason.h"

#include "platform/win32/common/text_encoding.h"

#include <windows.h>

#include <memory>

namespace win32_platform {
namespace {

struct LocalFreeDeleter {
    void operator()(wchar_t* text) const { ::LocalFree(text); }
};

} // namespace

std::string ErrorText(unsigned long error) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    const std::unique_ptr<wchar_t, LocalFreeDeleter> owned(buffer);
    if (length == 0) {
        return "system error " + std::to_string(error);
    }
    std::wstring words(buffer, length);
    while (!words.empty() &&
           (words.back() == L'\r' || words.back() == L'\n' || words.back() == L' ')) {
        words.pop_back();
    }
    return Utf8OfWide(words);
}

void SetSystemFailureReason(const std::string& what, unsigned long error) {
    SetFailureReason(what + ": " + ErrorText(error));
}

void SetSystemFailureReason(const std::string& what) {
    const DWORD error = ::GetLastError();
    SetSystemFailureReason(what, error);
    ::SetLastError(error);
}

} // namespace win32_platform
