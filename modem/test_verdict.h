#pragma once

// How a modem test ended; the result text says it to the user, this says it to a program.
enum class TestVerdict {
    kOpenFailed,
    kWriteFailed,
    kNoData,
    kLinkConfirmed,
    kLinkMismatch,
    kStatusReported,
    kStatusUnparsed,
};

// A keyword for the verdict that stays stable across releases, for scripts and reports.
const char* VerdictKeyword(TestVerdict verdict);
