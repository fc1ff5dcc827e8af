#pragma once

// How a modem test ended; the result text says it to the user, this says it to a program.
enum class TestVerdict {
    OpenFailed,
    WriteFailed,
    NoData,
    LinkConfirmed,
    LinkMismatch,
    StatusReported,
    StatusUnparsed,
};

// A keyword for the verdict that stays stable across releases, for scripts and reports.
const char* VerdictKeyword(TestVerdict verdict);
