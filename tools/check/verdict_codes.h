#pragma once

#include "modem/test_verdict.h"

// The faces a verdict shows to scripts: a keyword that stays stable across releases, and an
// exit status graded like chat(8): 0 success, 2 port or write, 3 silence, 4 a bad reply.
const char* VerdictKeyword(TestVerdict verdict);
int ExitStatusOf(TestVerdict verdict);

constexpr int kExitUsage = 1;
