#pragma once

#include <string>

// Why a test's port did not open, for whoever shows it beside the result text: the port
// layer's own refusal of the name, else the system's reason that the test's thread last got.
// Call it on the thread that ran the test.
std::string OpenFailureReason(const std::wstring& portName);
