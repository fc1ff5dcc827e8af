#pragma once

#include "check_run.h"

#include <string>

// One JSON object on one line, for scripts that collect the runs of many loggers.
std::string ReportJson(const CheckReport& report);
