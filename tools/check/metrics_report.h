#pragma once

#include "check_run.h"

#include <string>

// The report as Prometheus text exposition: gauges only, each with its HELP and TYPE lines,
// names carrying their units, so that it reads the same as OpenMetrics. Several reports of
// different tests or ports can be served side by side without clashing series.
std::string ReportOpenMetrics(const CheckReport& report);
