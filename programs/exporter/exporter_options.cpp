#include "exporter_options.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

struct Flag {
    std::string_view name;
    bool takesValue;
};

constexpr Flag kFlags[] = {
    {"--web.listen-address", true},
    {"--web.config.file", true},
    {"--check.program", true},
    {"--probe.max-in-flight", true},
    {"--probe.timeout-offset", true},
    {"--help", false},
    {"--version", false},
};

std::optional<int> PositiveInt(const std::string& text) {
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc() || ptr != end || value < 1) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> Seconds(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value) || value < 0 || value > 60) {
        return std::nullopt;
    }
    return value;
}

const Flag* FindFlag(std::string_view name) {
    for (const Flag& flag : kFlags) {
        if (flag.name == name) {
            return &flag;
        }
    }
    return nullptr;
}

// Stores one flag's value; false with the error set when the value is bad.
bool Apply(std::string_view name, const std::string& value, ParsedExporterLine& parsed) {
    ExporterOptions& options = parsed.options;
    if (name == "--web.listen-address") {
        options.listenAddress = value;
    } else if (name == "--web.config.file") {
        options.webConfigFile = value;
    } else if (name == "--check.program") {
        options.checkProgram = value;
    } else if (name == "--probe.max-in-flight") {
        const std::optional<int> bound = PositiveInt(value);
        if (!bound) {
            parsed.error = "--probe.max-in-flight needs a whole number of at least 1";
            return false;
        }
        options.maxInFlight = *bound;
    } else if (name == "--probe.timeout-offset") {
        const std::optional<double> offset = Seconds(value);
        if (!offset) {
            parsed.error = "--probe.timeout-offset needs seconds from 0 to 60";
            return false;
        }
        options.timeoutOffsetSeconds = *offset;
    }
    return true;
}

} // namespace

ParsedExporterLine ParseExporterLine(const std::vector<std::string>& args) {
    ParsedExporterLine parsed;
    parsed.action = ExporterAction::kServe;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const Flag* flag = FindFlag(name);
        if (flag == nullptr) {
            parsed.action = ExporterAction::kUsageError;
            parsed.error = "unknown argument " + arg;
            return parsed;
        }
        if (!flag->takesValue) {
            if (equals != std::string::npos) {
                parsed.action = ExporterAction::kUsageError;
                parsed.error = name + " takes no value";
                return parsed;
            }
            parsed.action =
                name == "--help" ? ExporterAction::kShowHelp : ExporterAction::kShowVersion;
            return parsed;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            value = args[++i];
        } else {
            parsed.action = ExporterAction::kUsageError;
            parsed.error = name + " needs a value";
            return parsed;
        }
        if (!Apply(name, value, parsed)) {
            parsed.action = ExporterAction::kUsageError;
            return parsed;
        }
    }
    return parsed;
}

std::string ExporterUsage() {
    return std::string("Usage: tarrowin-exporter [FLAGS]\n"
                       "Runs the modem tests on demand for Prometheus' multi-target scrapes:\n"
                       "  GET /probe?target=COM<n>:&module=link|status\n"
                       "  GET /metrics   the exporter's own metrics\n"
                       "\n"
                       "  --web.listen-address=[HOST]:PORT  where to listen (default ") +
           kDefaultListenAddress +
           ")\n"
           "  --web.config.file=FILE       TLS and basic authentication, in the Prometheus\n"
           "                               exporter-toolkit's format\n"
           "  --check.program=FILE         the tarrowin-check to run (default: the one beside\n"
           "                               this program)\n"
           "  --probe.max-in-flight=N      tests running or waiting at once; more are refused\n"
           "                               with status 503 (default " +
           std::to_string(kDefaultMaxInFlight) +
           ")\n"
           "  --probe.timeout-offset=S     seconds kept back from the scrape's time-out for the\n"
           "                               answer (default 0.5)\n"
           "  --version                    the version, then end\n"
           "  --help                       this text, then end\n"
           "Logs go to standard error. See man tarrowin-exporter.\n";
}
