#include "platform/win32/serial_line/port_io.h"

#include "platform/win32/common/failure_reason.h"
#include "platform/win32/common/termination.h"
#include "platform/win32/common/unique_handle.h"

namespace win32_platform {
namespace {

// Windows completes a transfer that its time-outs end as a success with fewer bytes; Wine
// fails it with a time-out error. Either way the line is still there.
bool IsTimeOut(DWORD error) {
    return error == ERROR_TIMEOUT || error == ERROR_SEM_TIMEOUT || error == WAIT_TIMEOUT;
}

// Waits for the transfer or a termination request, whichever comes first; on a request the
// transfer is cancelled and what it had moved is kept.
TransferOutcome Finish(HANDLE port, const std::string& name, OVERLAPPED& overlapped,
                       const char* verb) {
    const HANDLE events[] = {overlapped.hEvent, TerminationEvent()};
    if (::WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
        ::CancelIoEx(port, &overlapped);
    }
    DWORD count = 0;
    if (::GetOverlappedResult(port, &overlapped, &count, TRUE)) {
        return {true, count, {}};
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_OPERATION_ABORTED) {
        return {true, count, {}};
    }
    SetSystemFailureReason(std::string("cannot ") + verb + " " + name, error);
    return {false, count, IsTimeOut(error) ? std::string() : ErrorText(error)};
}

// `start` begins the transfer on the OVERLAPPED it is given, as ReadFile or WriteFile.
template <typename Start>
TransferOutcome Transfer(HANDLE port, const std::string& name, Start start, const char* verb) {
    const UniqueHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done.Valid()) {
        SetSystemFailureReason(std::string("cannot ") + verb + " " + name);
        return {false, 0, {}};
    }
    OVERLAPPED overlapped{};
    overlapped.hEvent = done.Get();
    if (!start(&overlapped)) {
        const DWORD error = ::GetLastError();
        if (error != ERROR_IO_PENDING) {
            SetSystemFailureReason(std::string("cannot ") + verb + " " + name, error);
            return {false, 0, ErrorText(error)};
        }
    }
    return Finish(port, name, overlapped, verb);
}

} // namespace

TransferOutcome ReadWithTimeouts(HANDLE port, const std::string& name, void* buffer,
                                 std::uint32_t length) {
    return Transfer(
        port, name,
        [=](OVERLAPPED* overlapped) {
            return ::ReadFile(port, buffer, length, nullptr, overlapped);
        },
        "read from");
}

TransferOutcome WriteWithTimeouts(HANDLE port, const std::string& name, const void* data,
                                  std::uint32_t length) {
    return Transfer(
        port, name,
        [=](OVERLAPPED* overlapped) {
            return ::WriteFile(port, data, length, nullptr, overlapped);
        },
        "write to");
}

} // namespace win32_platform
