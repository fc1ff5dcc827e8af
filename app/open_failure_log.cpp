#include "open_failure_log.h"

#include "modem/open_failure.h"

#include <cstdio>

void LogOpenFailure(const TestOutcome& outcome, const std::wstring& portName) {
    if (outcome.verdict != TestVerdict::kOpenFailed) {
        return;
    }
    const std::string reason = OpenFailureReason(portName);
    if (!reason.empty()) {
        // Nothing is left to tell anyone if stderr itself fails.
        static_cast<void>(std::fprintf(stderr, "tarrowin-test: %s\n", reason.c_str()));
    }
}
