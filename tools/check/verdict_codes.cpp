#include "verdict_codes.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitPort = 2;
constexpr int kExitNoData = 3;
constexpr int kExitBadReply = 4;

} // namespace

int ExitStatusOf(TestVerdict verdict) {
    switch (verdict) {
    case TestVerdict::LinkConfirmed:
    case TestVerdict::StatusReported:
        return kExitSuccess;
    case TestVerdict::OpenFailed:
    case TestVerdict::WriteFailed:
        return kExitPort;
    case TestVerdict::NoData:
        return kExitNoData;
    case TestVerdict::LinkMismatch:
    case TestVerdict::StatusUnparsed:
        return kExitBadReply;
    }
    return kExitBadReply;
}
