#include "test_verdict.h"

const char* VerdictKeyword(TestVerdict verdict) {
    switch (verdict) {
    case TestVerdict::kOpenFailed:
        return "open-failed";
    case TestVerdict::kWriteFailed:
        return "write-failed";
    case TestVerdict::kNoData:
        return "no-data";
    case TestVerdict::kLinkConfirmed:
        return "confirmed";
    case TestVerdict::kLinkMismatch:
        return "mismatch";
    case TestVerdict::kStatusReported:
        return "reported";
    case TestVerdict::kStatusUnparsed:
        return "unparsed";
    }
    return "unknown";
}
