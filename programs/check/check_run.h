#pragma once

#include "check_options.h"
#include "modem/status_fields.h"
#include "modem/test_verdict.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// Everything one run of a test found, for the text and the JSON outputs alike.
struct CheckReport {
    CheckTest test = CheckTest::kLink;
    std::wstring portName;
    TestVerdict verdict = TestVerdict::kOpenFailed;
    std::wstring result;
    std::vector<std::uint8_t> reply;
    std::optional<std::int64_t> replyMilliseconds;
    std::optional<StatusFields> status; // only for a full status report
    std::string error;     // why the port could not be opened, or how its line went away
    bool lineLost = false; // the line hung up or failed during the test
    int exitStatus = 0;
    double durationSeconds = 0;   // from the first step to the verdict
    double finishedAtSeconds = 0; // the verdict's time, since the Unix epoch
};

// Runs the chosen test with the dialog's own procedure; progress texts go to `progress`.
CheckReport RunCheck(const CheckOptions& options, std::ostream& progress);
