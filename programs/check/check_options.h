#pragma once

#include <string>
#include <vector>

enum class CheckTest { kLink, kStatus };

struct CheckOptions {
    CheckTest test = CheckTest::kLink;
    std::string portName = "COM2:"; // as given, UTF-8
    bool json = false;
    bool openMetrics = false; // Prometheus text exposition on stdout, in place of the text
    std::string textfileDir;  // when not empty, the exposition also goes into a file here
    std::string traceFile;    // when not empty, the exchange's trace: a file, or "-" for stderr
};

enum class CommandAction { kRunTest, kListPorts, kShowHelp, kShowVersion, kUsageError };

struct ParsedCommandLine {
    CommandAction action = CommandAction::kUsageError;
    CheckOptions options;
    std::string error; // one line, without the program name, for UsageError
};

// The arguments after the program name.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);
