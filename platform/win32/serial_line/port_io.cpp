#include "platform/win32/serial_line/port_io.h"

#include "platform/win32/failure_reason.h"
#include "platform/win32/handle_table.h"
#include "platform/win32/serial_line/termination.h"
#include "platform/win32/unique_handle.h"

namespace win32_platform {
namespace {

// Windows completes a transfer that its time-outs end as a success with fewer bytes; Wine
// fails it with a time-out error. Either way the line is still there.
bool IsTimeOut(DWORD error) {
    return error == ERROR_TIMEOUT || error == ERROR_SEM_TIMEOUT || error == WAIT_TIMEOUT;
}

// Waits for the transfer or a termination request, whichever comes first; on a request the
// transfer is cancelled and what it had moved is kept.
TransferOutcome Finish(HANDLE port, OVERLAPPED& overlapped, const char* verb) {
    const HANDLE events[] = {overlapped.hEvent, TerminationEvent()};
    if (::WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
        ::CancelIoEx(port, &overlapped);
    }
    DWORD count = 0;
    if (::GetOverlappedResult(port, &overlapped, &count, TRUE)) {
        return {true, count};
    }
    if (::GetLastError() == ERROR_OPERATION_ABORTED) {
        return {true, count};
    }
    SetSystemFailureReason(std::string("cannot ") + verb + " " + NameOfHandle(port));
    if (!IsTimeOut(::GetLastError())) {
        SetSystemLineLoss(NameOfHandle(port));
    }
    return {false, count};
}

// `start` begins the transfer on the OVERLAPPED it is given, as ReadFile or WriteFile.
template <typename Start> TransferOutcome Transfer(HANDLE port, Start start, const char* verb) {
    const UniqueHandle done(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done.Valid()) {
        SetSystemFailureReason(std::string("cannot ") + verb + " " + NameOfHandle(port));
        return {false, 0};
    }
    OVERLAPPED overlapped{};
    overlapped.hEvent = done.Get();
    if (!start(&overlapped) && ::GetLastError() != ERROR_IO_PENDING) {
        SetSystemFailureReason(std::string("cannot ") + verb + " " + NameOfHandle(port));
        SetSystemLineLoss(NameOfHandle(port));
        return {false, 0};
    }
    return Finish(port, overlapped, verb);
}

} // namespace

TransferOutcome ReadWithTimeouts(HANDLE port, void* buffer, std::uint32_t length) {
    return Transfer(
        port,
        [=](OVERLAPPED* overlapped) {
            return ::ReadFile(port, buffer, length, nullptr, overlapped);
        },
        "read from");
}

TransferOutcome WriteWithTimeouts(HANDLE port, const void* data, std::uint32_t length) {
    return Transfer(
        port,
        [=](OVERLAPPED* overlapped) {
            return ::WriteFile(port, data, length, nullptr, overlapped);
        },
        "write to");
}

} // namespace win32_platform
