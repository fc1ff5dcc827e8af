#include "platform/win32/network_line/line_lock.h"

#include "platform/win32/common/failure_reason.h"
#include "platform/win32/common/text_encoding.h"

namespace win32_platform {

std::optional<LineLock> LineLock::Take(const platform_shared::NetworkAddress& address,
                                       const std::string& reached, std::string& failure) {
    const std::u16string name = platform_shared::NetworkLockName(reached);
    const std::string shown = "\"" + Utf8OfUnits(name.c_str()) + "\"";
    UniqueHandle semaphore(
        ::CreateSemaphoreW(nullptr, 1, 1, reinterpret_cast<const wchar_t*>(name.c_str())));
    if (!semaphore.Valid()) {
        failure = "cannot open " + address.url + ": cannot create the lock " + shown + ": " +
                  ErrorText(::GetLastError());
        return std::nullopt;
    }
    if (::WaitForSingleObject(semaphore.Get(), 0) != WAIT_OBJECT_0) {
        failure = "cannot open " + address.url +
                  ": another program on this host has it open (the lock " + shown + " is held)";
        return std::nullopt;
    }
    return LineLock(std::move(semaphore));
}

LineLock::~LineLock() {
    if (m_semaphore.Valid()) {
        ::ReleaseSemaphore(m_semaphore.Get(), 1, nullptr);
    }
}

} // namespace win32_platform
