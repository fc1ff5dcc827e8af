#pragma once

#include <string>

// What one test on one port came to, as the scrape's answer needs it.
struct ProbeOutcome {
    bool success = false;
    std::string kind;       // the failure kind, empty on success
    std::string reason;     // the free text: why it failed, for the log
    std::string exposition; // tarrowin-check's own series, when it got to write them
    double seconds = 0;
};
