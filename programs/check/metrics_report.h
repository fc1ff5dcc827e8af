#pragma once

#include "check_run.h"

#include <string>

// The report as Prometheus text exposition: gauges only, each with its HELP and TYPE lines,
// names carrying their units. Several reports of different tests or ports can be served side
// by side without clashing series, which is why node_exporter's textfile collector gets this
// form: it merges files, and an end marker inside the merge would be a parse error.
std::string ReportPrometheusText(const CheckReport& report);

// The same families as one complete OpenMetrics 1.0 exposition, ended by its "# EOF" line.
std::string ReportOpenMetrics(const CheckReport& report);
