#include "platform/shared/failure_reason.h"

namespace platform_shared {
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

void SetFailureReason(std::string reason) {
    ThreadReason() = std::move(reason);
}

const std::string& FailureReason() {
    return ThreadReason();
}

void SetLineLoss(std::string device, std::string reason) {
    ThreadLineLoss() = {std::move(device), std::move(reason)};
}

void ClearLineLoss() {
    ThreadLineLoss() = {};
}

const std::pair<std::string, std::string>& LineLoss() {
    return ThreadLineLoss();
}

} // namespace platform_shared
