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

// The arguments after the program name, as UTF-8. Nothing when the dialog is to open: it
// takes no arguments but --help and --version, and answers those and every fault without a
// display, before any toolkit sees the command line.
std::optional<CommandLineAnswer> AnswerCommandLine(const std::vector<std::string>& args);
