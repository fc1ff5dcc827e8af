#pragma once

#include "probe_outcome.h"
#include "probe_request.h"

#include <string>

// The answer to a scrape of /probe: probe_success and probe_duration_seconds, then the check's
// own tarrowin_* series; a failure the check could not report itself (the deadline) still gets
// its tarrowin_check_failure series. OpenMetrics adds its end marker.
std::string ProbeExposition(const ProbeRequest& request, const ProbeOutcome& outcome,
                            bool openMetrics);

constexpr const char* kTextFormat = "text/plain; version=0.0.4; charset=utf-8";
constexpr const char* kOpenMetricsFormat =
    "application/openmetrics-text; version=1.0.0; charset=utf-8";
