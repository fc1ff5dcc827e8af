#pragma once

// A recording stand-in for the system and logger operations: each call appends one line to
// the log, and the behaviour comes from the fields of fake::Behaviour.

#include "platform/system.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fake {

struct Behaviour {
    sys::Handle mutexHandle = 100;
    std::uint32_t waitResult = sys::kWaitObject0;
    sys::Handle deviceHandle = 7;
    bool getLineSettingsOk = true;
    bool setLineSettingsOk = true;
    bool setTimeoutsOk = true;
    bool closeOk = true;
    std::uint32_t powerQueryResult = 0;
    std::int32_t powerQueryState = 4;
    std::uint32_t inQueue = 0;
    std::vector<std::uint8_t> reply;       // what the next read delivers
    std::uint32_t writeLimit = 0xFFFFFFFF; // bytes a write accepts
    bool writeOk = true;
    std::uint32_t device4StatusWord = 0;
    std::string failureReason;  // what LastFailureReason gives
    int terminationRequest = 0; // what TerminationRequest gives
    std::string lostDevice;     // what LastLineLoss gives
    std::string lostReason;
};

Behaviour& Configure();
const std::vector<std::string>& Log();
// Settings and time-outs as last applied.
const sys::LineSettings& AppliedLineSettings();
const sys::PortTimeouts& AppliedTimeouts();
// Starts afresh: default behaviour, empty log.
void Reset();

} // namespace fake
