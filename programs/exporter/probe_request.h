#pragma once

#include "programs/check/check_options.h"

#include <optional>
#include <string>

struct ProbeRequest {
    std::string target;  // "COM2:", as asked for
    std::string portKey; // the same in upper case: one port whatever the case
    CheckTest test = CheckTest::kLink;
};

struct ParsedProbeRequest {
    std::optional<ProbeRequest> request;
    std::string error; // why it is refused, for the 400 answer
};

// A scrape names a port by its COM name alone, never a device path or a host to connect to:
// the ports files and the device folder of the host decide what a name reaches.
ParsedProbeRequest ParseProbeRequest(const char* target, const char* module);

// Prometheus' X-Prometheus-Scrape-Timeout-Seconds: positive seconds (at most an hour), else
// none.
std::optional<double> ScrapeTimeoutSeconds(const char* header);

// Whether the Accept header prefers OpenMetrics to the text format.
bool PrefersOpenMetrics(const char* accept);
