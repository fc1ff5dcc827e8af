#include "check_options.h"

#include <optional>
#include <string_view>

namespace {

constexpr std::string_view kPortOption = "--port";
constexpr std::string_view kPortOptionWithValue = "--port=";

std::optional<CheckTest> TestNamed(std::string_view word) {
    if (word == "link") {
        return CheckTest::Link;
    }
    if (word == "status") {
        return CheckTest::Status;
    }
    return std::nullopt;
}

ParsedCommandLine UsageError(std::string message) {
    ParsedCommandLine parsed;
    parsed.action = CommandAction::UsageError;
    parsed.error = std::move(message);
    return parsed;
}

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// An argument as it appears in a message: control characters would break the one line.
std::string Quoted(std::string_view arg) {
    std::string quoted = "'";
    for (const char c : arg) {
        const bool control = static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        quoted.push_back(control ? '?' : c);
    }
    quoted.push_back('\'');
    return quoted;
}

// Collects the options and the one test word; any fault ends the scan with its message.
class CommandLineScan {
  public:
    explicit CommandLineScan(const std::vector<std::string>& args) : m_args(args) {}

    ParsedCommandLine Run() {
        for (m_at = 0; m_at < m_args.size() && m_error.empty() && !m_help; ++m_at) {
            TakeArgument(m_args[m_at]);
        }
        if (!m_error.empty()) {
            return UsageError(m_error);
        }
        if (m_help) {
            ParsedCommandLine parsed;
            parsed.action = CommandAction::ShowHelp;
            return parsed;
        }
        if (!m_test) {
            return UsageError("no test given: say link or status");
        }
        ParsedCommandLine parsed;
        parsed.action = CommandAction::RunTest;
        parsed.options = m_options;
        parsed.options.test = *m_test;
        return parsed;
    }

  private:
    void TakeArgument(std::string_view arg) {
        if (m_optionsEnded || arg == "-" || !StartsWith(arg, "-")) {
            TakeTestWord(arg);
        } else if (arg == "--") {
            m_optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            m_help = true;
        } else if (arg == "--json") {
            m_options.json = true;
        } else if (arg == kPortOption) {
            TakePortValueFromNext();
        } else if (StartsWith(arg, kPortOptionWithValue)) {
            TakePort(arg.substr(kPortOptionWithValue.size()));
        } else {
            m_error = "unknown option " + Quoted(arg);
        }
    }

    void TakePortValueFromNext() {
        if (m_at + 1 >= m_args.size()) {
            m_error = "--port needs a port name, such as COM2:";
            return;
        }
        TakePort(m_args[++m_at]);
    }

    void TakePort(std::string_view name) {
        if (m_portGiven) {
            m_error = "--port given more than once";
            return;
        }
        m_portGiven = true;
        m_options.portName = std::string(name);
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

    const std::vector<std::string>& m_args;
    std::size_t m_at = 0;
    CheckOptions m_options;
    std::optional<CheckTest> m_test;
    bool m_portGiven = false;
    bool m_optionsEnded = false;
    bool m_help = false;
    std::string m_error;
};

} // namespace

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
    return CommandLineScan(args).Run();
}
