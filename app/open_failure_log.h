#pragma once

#include "modem/test_sequence.h"

#include <string>

// The dialog's result box keeps its one open-failure text; the reason behind it goes to
// standard error, which the desktop session's journal keeps for a program started from a menu.
// Call it on the thread that ran the test, right after it.
void LogOpenFailure(const TestOutcome& outcome, const std::wstring& portName);
