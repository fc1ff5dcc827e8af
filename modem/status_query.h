#pragma once

#include "test_sequence.h"

#include <cstddef>
#include <cstdint>
#include <string>

constexpr std::size_t kStatusReplyBuffer = 80;
constexpr std::size_t kStatusMaxReply = 78;

// Judges a status reply; `buffer` holds `count` bytes followed by a zero byte.
TestVerdict EvaluateStatusReply(const std::uint8_t* buffer, std::size_t count,
                                std::wstring& result);

const TestProcedure<kStatusReplyBuffer, kStatusMaxReply>& StatusQueryProcedure();

// The "SYNH" test: sends the status command and reports the fields of the reply.
template <class Owner> TestOutcome RunStatusQuery(Owner& owner) {
    return RunTestSequence(owner, StatusQueryProcedure());
}
