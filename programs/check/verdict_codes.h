#pragma once

#include "modem/test_verdict.h"

// A verdict's exit status, graded like chat(8): 0 success, 2 port or write, 3 silence,
// 4 a bad reply.
int ExitStatusOf(TestVerdict verdict);

constexpr int kExitUsage = 1;
// --list-ports could not read the system's list of serial lines.
constexpr int kExitListFailed = 2;
// The result could not be written: to standard output, or to its file of --textfile-dir.
// It outranks the verdict's status.
constexpr int kExitWriteError = 5;
