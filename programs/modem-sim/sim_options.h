#pragma once

#include <cstddef>
#include <optional>
#include <string>

// How a reply is changed before it goes out; applied in this order: crlf, extra, truncate, zero.
struct ReplyShape {
    bool crlf = false;
    std::size_t extra = 0;
    std::optional<std::size_t> truncate;
    std::optional<std::size_t> zeroAt;
};

struct SimOptions {
    std::string linkPath;
    std::string statusReply = "3000 0 5 6 7 -0001 1 8 9 10 123\r\n";
    ReplyShape shape;
    bool silent = false;
    bool flood = false;
    bool paced = false;
    bool hangupAfterCommand = false;
    std::optional<std::size_t> hangupMidReply;
    unsigned delayMs = 0;
    bool stopOutput = false;
    std::string logPath;
};

enum class ParseOutcome { kRun, kHelp, kVersion, kError };

// Reads the command line; on Error `error` holds a one-line reason.
ParseOutcome ParseOptions(int argc, char** argv, SimOptions& options, std::string& error);

const char* UsageText();
