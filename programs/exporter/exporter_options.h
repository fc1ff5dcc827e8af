#pragma once

#include <string>
#include <vector>

// Exporters listen on one port of their own; this one is not taken by a well-known exporter.
constexpr const char* kDefaultListenAddress = ":9977";
constexpr int kDefaultMaxInFlight = 128;

struct ExporterOptions {
    std::string listenAddress = kDefaultListenAddress;
    std::string webConfigFile; // empty: plain HTTP without authentication
    std::string checkProgram;  // empty: the tarrowin-check beside this program
    int maxInFlight = kDefaultMaxInFlight;
    double timeoutOffsetSeconds = 0.5; // kept back from the scrape's time-out for the answer
};

enum class ExporterAction { kServe, kShowHelp, kShowVersion, kUsageError };

struct ParsedExporterLine {
    ExporterAction action = ExporterAction::kUsageError;
    ExporterOptions options;
    std::string error;
};

// argv without the program name; flags as the Prometheus exporters spell them.
ParsedExporterLine ParseExporterLine(const std::vector<std::string>& args);

std::string ExporterUsage();
