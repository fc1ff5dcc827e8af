#pragma once

#include <string>

// Starts the exchange trace that --trace asks for: "-" writes it to standard error as it goes,
// anything else is a file that FinishTrace writes.
void StartTraceOutput(const std::string& target, const std::string& program);
// The test of the opens to come, for the trace's heading.
void TraceTest(const std::string& test);
// Writes the trace file, as the result files are written: whole or not at all, a link at its
// place replaced rather than followed. False with `error` saying why; true for "-" or no trace.
bool FinishTrace(std::string& error);
