#pragma once

#include <optional>
#include <string>
#include <vector>

// What the dialog prints, and with which status, instead of opening its window.
struct CommandLineAnswer {
    std::string text; // lines ending in \n
    bool toStandardError = false;
    int exitStatus = 0;
};

// What the command line asks: an answer in place of the window (help, version, a fault), or
// the window, with a trace of every test's exchange when --trace names a file (- for
// standard error).
struct DialogCommandLine {
    std::optional<CommandLineAnswer> answer;
    std::string traceFile;
};

// "tarrowin-test <version>", as --version prints it and a trace's heading names the program.
std::string DialogProgramVersion();

// The arguments after the program name, as UTF-8. They are answered without a display,
// before any toolkit sees the command line.
DialogCommandLine ParseDialogCommandLine(const std::vector<std::string>& args);
