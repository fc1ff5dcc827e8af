#include "probe_request.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace {

// The port layer takes no longer name.
constexpr std::size_t kLongestPortName = 7;

bool IsComName(std::string_view name) {
    if (name.size() < 5 || name.back() != ':') {
        return false;
    }
    const std::string_view prefix = name.substr(0, 3);
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(prefix[i])) != "COM"[i]) {
            return false;
        }
    }
    for (const char c : name.substr(3, name.size() - 4)) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

std::string Upper(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// The q value of one media range of an Accept header; 1 when it gives none.
double Quality(std::string_view range) {
    const std::size_t q = range.find(";q=");
    if (q == std::string_view::npos) {
        return 1;
    }
    const std::string value(range.substr(q + 3));
    return std::strtod(value.c_str(), nullptr);
}

} // namespace

ParsedProbeRequest ParseProbeRequest(const char* target, const char* module) {
    ParsedProbeRequest parsed;
    if (target == nullptr || *target == '\0') {
        parsed.error = "the target parameter is missing: give a port name such as COM2:";
        return parsed;
    }
    const std::string name(target);
    if (!IsComName(name)) {
        parsed.error = "target " + name +
                       " is not a port name: only COM<n>: names are probed, as the host's ports "
                       "files and device folder resolve them";
        return parsed;
    }
    if (name.size() > kLongestPortName) {
        parsed.error = "target " + name + " is longer than 7 characters";
        return parsed;
    }
    const std::string_view test = module == nullptr ? "" : module;
    if (test != "link" && test != "status") {
        parsed.error = "module " + std::string(test) + " is not link or status";
        if (test.empty()) {
            parsed.error = "the module parameter is missing: link or status";
        }
        return parsed;
    }
    parsed.request =
        ProbeRequest{name, Upper(name), test == "link" ? CheckTest::kLink : CheckTest::kStatus};
    return parsed;
}

std::optional<double> ScrapeTimeoutSeconds(const char* header) {
    if (header == nullptr) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double seconds = std::strtod(header, &end);
    if (end == header || !Trimmed(end).empty() || !std::isfinite(seconds) || seconds <= 0) {
        return std::nullopt;
    }
    // No scrape waits an hour; the bound keeps the deadline's arithmetic in range.
    constexpr double kLongestTimeout = 3600;
    return std::min(seconds, kLongestTimeout);
}

bool PrefersOpenMetrics(const char* accept) {
    if (accept == nullptr) {
        return false;
    }
    double openMetrics = 0;
    double text = 0;
    std::string_view rest(accept);
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        const std::string_view range = Trimmed(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        const double quality = Quality(range);
        if (range.rfind("application/openmetrics-text", 0) == 0) {
            openMetrics = std::max(openMetrics, quality);
        } else if (range.rfind("text/plain", 0) == 0 || range.rfind("*/*", 0) == 0) {
            text = std::max(text, quality);
        }
    }
    return openMetrics > 0 && openMetrics >= text;
}
