#include "platform/posix/failure_reason.h"

#include <system_error>

namespace posix_platform {
namespace {

std::string& ThreadReason() {
    thread_local std::string reason;
    return reason;
}

std::pair<std::string, std::string>& ThreadLineLoss() {
    thread_local std::pair<std::string, std::string> loss;
    return loss;
}

} // namespace

void SetLineLoss(std::string device, std::string reason) {
    ThreadLineLoss() = {std::move(device), std::move(reason)};
}

void ClearLineLoss() {
    ThreadLineLoss() = {};
}

const std::pair<std::string, std::string>& LineLoss() {
    return ThreadLineLoss();
}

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
