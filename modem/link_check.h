#pragma once

#include "test_sequence.h"

#include <cstddef>
#include <cstdint>
#include <string>

constexpr std::size_t kLinkReplyBuffer = 512;
constexpr std::size_t kLinkMaxReply = 511;
constexpr std::size_t kLinkPatternLength = 360;

// The fixed self-test reply of a healthy modem: twenty lines "<k in 16 binary digits>x\n".
const std::uint8_t* LinkTestPattern();

// Judges a link-check reply; `buffer` holds `count` bytes followed by a zero byte.
TestVerdict EvaluateLinkReply(const std::uint8_t* buffer, std::size_t count, std::wstring& result);

const TestProcedure<kLinkReplyBuffer, kLinkMaxReply>& LinkCheckProcedure();

// The "RS232" test: sends the self-test command and compares the reply with the pattern.
template <class Owner> TestOutcome RunLinkCheck(Owner& owner) {
    return RunTestSequence(owner, LinkCheckProcedure());
}
