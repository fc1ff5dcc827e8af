#include "test_verdict.h"

const char* VerdictKeyword(TestVerdict verdict) {
    switch (verdict) {
    case TestVerdict::OpenFailed:
        return "open-failed";
    case TestVerdict::WriteFailed:
        return "write-failed";
    case TestVerdict::NoData:
        return "no-data";
    case TestVerdict::LinkConfirmed:
        return "confirmed";
    case TestVerdict::LinkMismatch:
        return "mismatch";
    case TestVerdict::StatusReported:
        return "reported";
    case TestVerdict::StatusUnparsed:
        return "unparsed";
    }
    return "unknown";
}
