#include "platform/posix/failure_reason.h"

#include <system_error>

namespace posix_platform {
namespace {

std::string& ThreadReason() {
    thread_local std::string reason;
    return reason;
}

} // namespace

void SetFailureReason(std::string reason) {
    ThreadReason() = std::move(reason);
}

const std::string& FailureReason() {
    return ThreadReason();
}

std::string ErrorText(int error) {
    return std::generic_category().message(error);
}

} // namespace posix_platform
