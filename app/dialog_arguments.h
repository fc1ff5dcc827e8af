#pragma once

#include <string>
#include <vector>

// The dialog's arguments: --version alone, or --trace FILE (- for standard error). Any other
// argument is passed over, as it always was; the toolkit sees none of them.
struct DialogArguments {
    bool version = false;
    std::string traceFile;
    std::string error; // one line, for a --trace without its file
};

// The arguments after the program name, in UTF-8.
DialogArguments ParseDialogArguments(const std::vector<std::string>& args);
