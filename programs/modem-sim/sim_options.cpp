#include "sim_options.h"

#include "escape_text.h"

#include <getopt.h>

#include <cerrno>
#include <cstdlib>

namespace {

constexpr unsigned long kMaxByteCount = 1UL << 20;
constexpr unsigned long kMaxDelayMs = 600000;

enum OptionId {
    kStatus = 1000,
    kSilent,
    kCrlf,
    kTruncate,
    kZeroAt,
    kExtra,
    kFlood,
    kPaced,
    kHangupAfterCommand,
    kHangupMidReply,
    kDelay,
    kStopOutput,
    kLog,
    kHelp,
    kVersion,
};

const option kLongOptions[] = {
    {"status", required_argument, nullptr, kStatus},
    {"silent", no_argument, nullptr, kSilent},
    {"crlf", no_argument, nullptr, kCrlf},
    {"truncate", required_argument, nullptr, kTruncate},
    {"zero-at", required_argument, nullptr, kZeroAt},
    {"extra", required_argument, nullptr, kExtra},
    {"flood", no_argument, nullptr, kFlood},
    {"paced", no_argument, nullptr, kPaced},
    {"hangup-after-command", no_argument, nullptr, kHangupAfterCommand},
    {"hangup-mid-reply", required_argument, nullptr, kHangupMidReply},
    {"delay", required_argument, nullptr, kDelay},
    {"stop-output", no_argument, nullptr, kStopOutput},
    {"log", required_argument, nullptr, kLog},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// A plain decimal count from 0 to `max`; no sign, no blanks, no suffix.
bool ParseCount(const char* name, const char* text, unsigned long max, unsigned long& value,
                std::string& error) {
    const bool digitsOnly =
        *text != '\0' && std::string(text).find_first_not_of("0123456789") == std::string::npos;
    errno = 0;
    value = digitsOnly ? std::strtoul(text, nullptr, 10) : 0;
    if (!digitsOnly || errno == ERANGE || value > max) {
        error = std::string("--") + name + " needs a number from 0 to " + std::to_string(max) +
                ", not '" + text + "'";
        return false;
    }
    return true;
}

bool ParseSize(const char* name, const char* text, std::optional<std::size_t>& target,
               std::string& error) {
    unsigned long value = 0;
    if (!ParseCount(name, text, kMaxByteCount, value, error)) {
        return false;
    }
    target = value;
    return true;
}

bool ApplyValueOption(int id, const char* text, SimOptions& options, std::string& error) {
    unsigned long value = 0;
    switch (id) {
    case kStatus:
        if (!DecodeEscapes(text, options.statusReply, error)) {
            error = "--status: " + error;
            return false;
        }
        return true;
    case kTruncate:
        return ParseSize("truncate", text, options.shape.truncate, error);
    case kZeroAt:
        return ParseSize("zero-at", text, options.shape.zeroAt, error);
    case kHangupMidReply:
        return ParseSize("hangup-mid-reply", text, options.hangupMidReply, error);
    case kExtra:
        if (!ParseCount("extra", text, kMaxByteCount, value, error)) {
            return false;
        }
        options.shape.extra = value;
        return true;
    case kDelay:
        if (!ParseCount("delay", text, kMaxDelayMs, value, error)) {
            return false;
        }
        options.delayMs = static_cast<unsigned>(value);
        return true;
    case kLog:
        options.logPath = text;
        if (options.logPath.empty()) {
            error = "--log needs a file name";
            return false;
        }
        return true;
    default:
        return false;
    }
}

bool ApplyFlag(int id, SimOptions& options) {
    switch (id) {
    case kSilent:
        options.silent = true;
        return true;
    case kCrlf:
        options.shape.crlf = true;
        return true;
    case kFlood:
        options.flood = true;
        return true;
    case kPaced:
        options.paced = true;
        return true;
    case kHangupAfterCommand:
        options.hangupAfterCommand = true;
        return true;
    case kStopOutput:
        options.stopOutput = true;
        return true;
    default:
        return false;
    }
}

std::string BadOptionText(int id, char** argv) {
    const char* given = optind > 1 ? argv[optind - 1] : "?";
    if (id == ':') {
        return std::string("option ") + given + " needs a value";
    }
    return std::string("unknown option ") + given;
}

bool CheckLinkArgument(int argc, char** argv, SimOptions& options, std::string& error) {
    if (optind >= argc) {
        error = "missing LINK (the path of the link to create)";
        return false;
    }
    if (optind + 1 < argc) {
        error = std::string("unexpected argument '") + argv[optind + 1] + "'";
        return false;
    }
    options.linkPath = argv[optind];
    if (options.linkPath.empty() || options.linkPath.back() == '/') {
        error = "LINK must name a file, not '" + options.linkPath + "'";
        return false;
    }
    if (options.hangupAfterCommand && options.hangupMidReply) {
        error = "--hangup-after-command and --hangup-mid-reply exclude each other";
        return false;
    }
    return true;
}

} // namespace

ParseOutcome ParseOptions(int argc, char** argv, SimOptions& options, std::string& error) {
    opterr = 0;
    optind = 1;
    int id = 0;
    while ((id = getopt_long(argc, argv, "+:h", kLongOptions, nullptr)) != -1) {
        if (id == 'h' || id == kHelp) {
            return ParseOutcome::kHelp;
        }
        if (id == kVersion) {
            return ParseOutcome::kVersion;
        }
        if (id == '?' || id == ':') {
            error = BadOptionText(id, argv);
            return ParseOutcome::kError;
        }
        if (!ApplyFlag(id, options) && !ApplyValueOption(id, optarg, options, error)) {
            return ParseOutcome::kError;
        }
    }
    return CheckLinkArgument(argc, argv, options, error) ? ParseOutcome::kRun
                                                         : ParseOutcome::kError;
}

const char* UsageText() {
    return "usage: tarrowin-modem-sim [options] LINK\n"
           "Answers the modem's command frames on a pseudo-terminal whose far end LINK points "
           "at.\n"
           "  --status TEXT            status reply, with \\r \\n \\t \\0 \\\\ \\xHH escapes\n"
           "  --silent                 never answer\n"
           "  --crlf                   every LF of a reply becomes CR LF\n"
           "  --extra N                append CR LF and filler, N bytes in all\n"
           "  --truncate N             send only the first N bytes of a reply\n"
           "  --zero-at P              byte P of a reply becomes 0\n"
           "  --flood                  repeat the reply until the port closes or 30 s pass\n"
           "  --paced                  send at the line rate of 9600 baud 8N1\n"
           "  --delay MS               wait MS milliseconds before answering\n"
           "  --hangup-after-command   hang up on a command, then offer a fresh port\n"
           "  --hangup-mid-reply N     send N bytes of the reply, then hang up likewise\n"
           "  --stop-output            suspend the port's output, so a client's write stalls\n"
           "  --log FILE               record the bytes received\n"
           "  -h, --help               show this text\n"
           "  --version                show the program's name and version\n";
}
