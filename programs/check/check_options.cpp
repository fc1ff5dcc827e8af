#include "check_options.h"

#include "platform/shared/printable_text.h"

#include <getopt.h>

#include <algorithm>
#include <optional>
#include <string_view>

namespace {

enum OptionId {
    kTestWord = 1, // getopt_long's code for a non-option argument, in "-" mode
    kHelp = 'h',
    kPort = 1000,
    kJson,
    kOpenMetrics,
    kTextfileDir,
    kListPorts,
    kVersion,
    kTrace,
};

const option kLongOptions[] = {
    {"port", required_argument, nullptr, kPort},
    {"json", no_argument, nullptr, kJson},
    {"openmetrics", no_argument, nullptr, kOpenMetrics},
    {"textfile-dir", required_argument, nullptr, kTextfileDir},
    {"trace", required_argument, nullptr, kTrace},
    {"list-ports", no_argument, nullptr, kListPorts},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

// "-": arguments come back in their order, so that the first fault is the one reported;
// ":": a missing value is told apart from an unknown option.
constexpr const char* kShortOptions = "-:h";

std::optional<CheckTest> TestNamed(std::string_view word) {
    if (word == "link") {
        return CheckTest::kLink;
    }
    if (word == "status") {
        return CheckTest::kStatus;
    }
    return std::nullopt;
}

ParsedCommandLine UsageError(std::string message) {
    ParsedCommandLine parsed;
    parsed.action = CommandAction::kUsageError;
    parsed.error = std::move(message);
    return parsed;
}

// An argument as it appears in a message: control characters would break the one line.
std::string Quoted(std::string_view arg) {
    return "'" + platform_shared::OneLineText(std::string(arg)) + "'";
}

// The options that take a value: --port, --textfile-dir and --trace.
bool TakesValue(int id) {
    return id == kPort || id == kTextfileDir || id == kTrace;
}

std::string MissingValueText(int id) {
    if (id == kTrace) {
        return "--trace needs a file, or - for standard error";
    }
    return id == kPort ? "--port needs a port name, such as COM2:"
                       : "--textfile-dir needs a folder";
}

// getopt_long wants a writable, null-terminated argv with a program name in front.
class ArgumentVector {
  public:
    explicit ArgumentVector(const std::vector<std::string>& args) : m_strings(args) {
        m_strings.insert(m_strings.begin(), "tarrowin-check");
        for (std::string& s : m_strings) {
            m_pointers.push_back(s.data());
        }
        m_pointers.push_back(nullptr);
    }

    int Count() const { return static_cast<int>(m_strings.size()); }
    char** Pointers() { return m_pointers.data(); }
    const std::string& At(int index) const { return m_strings[static_cast<std::size_t>(index)]; }

  private:
    std::vector<std::string> m_strings;
    std::vector<char*> m_pointers;
};

// Collects the options and the one test word; any fault ends the scan with its message.
class CommandLineScan {
  public:
    explicit CommandLineScan(const std::vector<std::string>& args) : m_argv(args) {}

    ParsedCommandLine Run() {
        ScanOptions();
        for (int at = optind; at < m_argv.Count() && !Ended(); ++at) {
            TakeTestWord(m_argv.At(at));
        }
        return Result();
    }

  private:
    bool Ended() const { return m_help || m_version || !m_error.empty(); }

    void ScanOptions() {
        opterr = 0;
        optind = 0; // 0, not 1: a full restart of the scan on every C library we build for
        while (!Ended()) {
            const int scanning = std::max(optind, 1);
            const int id = getopt_long(m_argv.Count(), m_argv.Pointers(), kShortOptions,
                                       kLongOptions, nullptr);
            if (id == -1) {
                return;
            }
            TakeOption(id, scanning);
        }
    }

    void TakeOption(int id, int scanning) {
        switch (id) {
        case kTestWord:
            TakeTestWord(optarg);
            break;
        case kHelp:
            m_help = true;
            break;
        case kVersion:
            m_version = true;
            break;
        case kJson:
            m_options.json = true;
            break;
        case kOpenMetrics:
            m_options.openMetrics = true;
            break;
        case kPort:
            TakePort(optarg);
            break;
        case kListPorts:
            m_listPorts = true;
            break;
        case kTextfileDir:
            TakeTextfileDir(optarg);
            break;
        case kTrace:
            TakeTrace(optarg);
            break;
        case ':':
            // MinGW's getopt_long, of BSD descent, answers ':' also for a value given to an
            // option that takes none (--json=yes), where glibc answers '?'.
            m_error = TakesValue(optopt) ? MissingValueText(optopt)
                                         : "unknown option " + Quoted(m_argv.At(scanning));
            break;
        default:
            m_error = "unknown option " + Quoted(m_argv.At(scanning));
            break;
        }
    }

    void TakePort(std::string_view name) {
        if (m_portGiven) {
            m_error = "--port given more than once";
            return;
        }
        m_portGiven = true;
        m_options.portName = std::string(name);
    }

    void TakeTextfileDir(std::string_view folder) {
        if (m_textfileDirGiven) {
            m_error = "--textfile-dir given more than once";
        } else if (folder.empty()) {
            m_error = MissingValueText(kTextfileDir);
        }
        m_textfileDirGiven = true;
        m_options.textfileDir = std::string(folder);
    }

    void TakeTrace(std::string_view target) {
        if (m_traceGiven) {
            m_error = "--trace given more than once";
        } else if (target.empty()) {
            m_error = MissingValueText(kTrace);
        }
        m_traceGiven = true;
        m_options.traceFile = std::string(target);
    }

    void TakeTestWord(std::string_view word) {
        if (m_test) {
            m_error = "unexpected argument " + Quoted(word) + ": give one test only";
            return;
        }
        m_test = TestNamed(word);
        if (!m_test) {
            m_error = "unknown test " + Quoted(word) + ": say link or status";
        }
    }

    ParsedCommandLine Result() const {
        if (!m_error.empty()) {
            return UsageError(m_error);
        }
        ParsedCommandLine parsed;
        if (m_help) {
            parsed.action = CommandAction::kShowHelp;
            return parsed;
        }
        if (m_version) {
            parsed.action = CommandAction::kShowVersion;
            return parsed;
        }
        if (m_listPorts) {
            return ListPortsResult();
        }
        if (!m_test) {
            return UsageError("no test given: say link or status");
        }
        if (m_options.json && m_options.openMetrics) {
            return UsageError("--json and --openmetrics exclude each other");
        }
        parsed.action = CommandAction::kRunTest;
        parsed.options = m_options;
        parsed.options.test = *m_test;
        return parsed;
    }

    ParsedCommandLine ListPortsResult() const {
        if (m_test || m_portGiven || m_options.openMetrics || m_textfileDirGiven || m_traceGiven) {
            return UsageError("--list-ports takes --json alone: no test, --port or metrics");
        }
        ParsedCommandLine parsed;
        parsed.action = CommandAction::kListPorts;
        parsed.options = m_options;
        return parsed;
    }

    ArgumentVector m_argv;
    CheckOptions m_options;
    std::optional<CheckTest> m_test;
    bool m_portGiven = false;
    bool m_textfileDirGiven = false;
    bool m_traceGiven = false;
    bool m_listPorts = false;
    bool m_help = false;
    bool m_version = false;
    std::string m_error;
};

} // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    return CommandLineScan(args).Run();
}
