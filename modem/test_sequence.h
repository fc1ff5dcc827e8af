#pragma once

// The sequence both modem tests run on their owner: any object that provides m_port (a
// CComPort), m_result and m_portName (std::wstring), as OwnerFields (owner_fields.h) does,
// and ReadControls() and UpdateControls().

#include "port/com_port.h"
#include "port/port_name.h"
#include "result_messages.h"
#include "test_verdict.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

constexpr std::size_t kCommandFrameLength = 14;
constexpr std::uint32_t kModemBaudRate = 9600;
constexpr std::uint32_t kModemDataBits = 8;
constexpr std::uint32_t kModemParity = 0;
constexpr std::uint32_t kModemStopBits = 0;
constexpr std::uint32_t kModemHandshake = 0;

// What a test saw, beyond its verdict: for callers that report more than the result text.
struct TestOutcome {
    TestVerdict verdict = TestVerdict::kOpenFailed;
    std::vector<std::uint8_t> reply;
    std::chrono::steady_clock::time_point commandWritten;
    std::chrono::steady_clock::time_point replyRead;
};

template <std::size_t BufferSize, std::size_t MaxReply> struct TestProcedure {
    static_assert(MaxReply < BufferSize, "room for the zero byte after the reply");
    const char* frame;
    PortTimeouts timeouts;
    // Judges a reply of at least one byte; the buffer holds a zero byte after it.
    TestVerdict (*evaluate)(const std::uint8_t* buffer, std::size_t count, std::wstring& result);
};

template <class Owner, std::size_t BufferSize, std::size_t MaxReply>
TestOutcome RunTestSequence(Owner& owner, const TestProcedure<BufferSize, MaxReply>& procedure) {
    TestOutcome outcome;
    owner.ReadControls();
    owner.m_result = messages::kOpening;
    owner.UpdateControls();
    CComPort& port = owner.m_port;
    StorePortName(port.m_szName, CComPort::kNameUnits, owner.m_portName);
    port.SetLineParams(kModemBaudRate, kModemDataBits, kModemParity, kModemStopBits,
                       kModemHandshake);
    port.m_timeouts = procedure.timeouts;
    if (!port.Open()) {
        owner.m_result = messages::kOpenFailed;
        owner.UpdateControls();
        return outcome;
    }
    owner.m_result = messages::kSending;
    owner.UpdateControls();
    const auto* frame = reinterpret_cast<const std::uint8_t*>(procedure.frame);
    if (!port.Write(frame, static_cast<std::int32_t>(kCommandFrameLength))) {
        owner.m_result = messages::kWriteFailed;
        outcome.verdict = TestVerdict::kWriteFailed;
    } else {
        outcome.commandWritten = std::chrono::steady_clock::now();
        std::array<std::uint8_t, BufferSize> buffer{};
        const std::int32_t got = port.Read(buffer.data(), static_cast<std::int32_t>(MaxReply));
        outcome.replyRead = std::chrono::steady_clock::now();
        const std::size_t count = got > 0 ? std::min(static_cast<std::size_t>(got), MaxReply) : 0;
        buffer[count] = 0;
        outcome.reply.assign(buffer.begin(), buffer.begin() + count);
        if (count == 0) {
            owner.m_result = messages::kNoData;
            outcome.verdict = TestVerdict::kNoData;
        } else {
            outcome.verdict = procedure.evaluate(buffer.data(), count, owner.m_result);
        }
    }
    port.Close();
    owner.UpdateControls();
    return outcome;
}
