#include "verdict_codes.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitPort = 2;
constexpr int kExitNoData = 3;
constexpr int kExitBadReply = 4;

} // namespace

int ExitStatusOf(TestVerdict verdict) {
    switch (verdict) {
    case TestVerdict::kLinkConfirmed:
    case TestVerdict::kStatusReported:
        return kExitSuccess;
    case TestVerdict::kOpenFailed:
    case TestVerdict::kWriteFailed:
        return kExitPort;
    case TestVerdict::kNoData:
        return kExitNoData;
    case TestVerdict::kLinkMismatch:
    case TestVerdict::kStatusUnparsed:
        return kExitBadReply;
    }
    return kExitBadReply;
}
