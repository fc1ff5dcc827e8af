#pragma once

#include "deadline.h"
#include "network_address.h"
#include "platform/serial_types.h"
#include "telnet_codec.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform_shared {

class ArrivalObserver;

// The whole open of a network port, from the start of the name lookup: the connect, the telnet
// negotiation, the acknowledgements of the line settings and of the input purge. Nothing a
// server does or sends makes an open last longer.
constexpr std::uint32_t kOpenLimitMs = 5000;
// Data that comes while waiting for the server's acknowledgements is kept up to this much and
// the rest dropped, as a serial line's input queue overruns.
constexpr std::size_t kMaxPendingInput = 4096;

// A connected stream to the server, supplied by each platform. Every wait ends at `until`,
// when the connection ends, or at once when a termination request comes.
class NetworkTransport {
  public:
    enum class Status { kOk, kTimedOut, kClosed, kFailed, kTerminated };
    struct Result {
        Status status;
        std::size_t count;
    };

    virtual ~NetworkTransport() = default;
    // Sends all bytes in as few segments as the system allows, or fewer when a wait ends.
    virtual Result Send(const std::uint8_t* data, std::size_t length, const Deadline& until) = 0;
    // Waits for bytes and returns those that are there (kOk, count > 0); kClosed when the
    // server closed its side.
    virtual Result Receive(std::uint8_t* buffer, std::size_t capacity, const Deadline& until) = 0;
    // The last failure in the system's words, as in "Connection reset by peer".
    virtual std::string FailureText() const = 0;
    // The address and port the connection reached, as CanonicalEndpoint writes them.
    virtual std::string ReachedEndpoint() const = 0;
};

struct NetworkWriteOutcome {
    bool ok;             // false when the connection failed or was closed
    std::uint32_t count; // data bytes that went out
};

// One open network line: the platform seam's port operations on top of a transport.
//
// Every negotiation of the open (options, line settings, purges) ends by `openUntil`, the
// deadline of the whole open, which the connect started; once the command went out a step gets
// kOpenLimitMs of its own.
//
// rfc2217: Open lets a server that greets speak first, then asks for BINARY both ways and the
// COM port option, and fails when the server refuses either or does not answer in time.
// ApplyLineSettings sends SET-CONTROL (flow control, then DTR and RTS) first and SET-BAUDRATE,
// SET-DATASIZE, SET-PARITY and SET-STOPSIZE after it, and waits for the acknowledgements of these
// four: a server that sets another value than asked (a baud rate it cannot make) or does not answer
// fails the call, so the open fails. SET-CONTROL is best effort, as DTR and RTS are on a local
// pseudo-terminal: a server whose line lacks modem lines or flow control may ignore or reject it
// and the test still runs. A server works through its commands in order, so once the four later
// ones are acknowledged, an answer to SET-CONTROL that is still missing will not come, and nothing
// waits for it. An input purge sends PURGE-DATA and drops every data byte up to its
// acknowledgement, matched by value: those were on their way before the purge. An output purge
// sends PURGE-DATA and does not wait, and nor does an input purge once the command went out (the
// close's: nothing reads after it).
//
// socket: bare data. Line settings are kept locally and nothing is negotiated; an input purge
// drops what has arrived.
//
// Both: reads and writes keep the interval and total time-out rules of a local line. A server
// that closes the connection is a hang-up: the read ends at once with what came, and later
// reads return nothing at once.
class NetworkSession {
  public:
    NetworkSession(NetworkAddress address, std::unique_ptr<NetworkTransport> transport,
                   Deadline openUntil);

    bool Open();

    sys::LineSettings LineSettings() const { return m_lineSettings; }
    bool ApplyLineSettings(const sys::LineSettings& settings);
    void SetTimeouts(const sys::PortTimeouts& timeouts) { m_timeouts = timeouts; }
    sys::PortTimeouts Timeouts() const { return m_timeouts; }
    bool Purge(std::uint32_t flags);
    // Received data bytes not yet read.
    std::uint32_t PendingInput() const { return static_cast<std::uint32_t>(m_pending.size()); }

    // `observer` (may be null) sees the data bytes as the read takes them.
    std::uint32_t Read(std::uint8_t* buffer, std::uint32_t length,
                       ArrivalObserver* observer = nullptr);
    NetworkWriteOutcome Write(const std::uint8_t* data, std::uint32_t length);

    const NetworkAddress& Address() const { return m_address; }
    // How the connection went away ("the server closed the connection", or the system's
    // words for a reset), once it has; empty while it stays.
    const std::string& LossReason() const { return m_loss; }
    // Why the last failed call failed, naming the server: "the server at HOST:PORT ...".
    const std::string& FailureReason() const { return m_failure; }

  private:
    enum class Receipt { kSome, kTimedOut, kEnded };

    bool Fail(const std::string& why);
    // Marks the line gone (closed, reset or failed) and says why; false.
    bool Ended(NetworkTransport::Status status);
    // What a negotiation step waits for: the open's deadline, or its own once the command went.
    Deadline NegotiationDeadline() const;
    // " within the open's 5000 ms", or " within 5000 ms" for a step after the command.
    std::string WithinLimit() const;
    bool SendAll(const std::vector<std::uint8_t>& wire, const Deadline& until);
    // Receives once, decodes, answers negotiation, keeps data; kEnded once the line is gone.
    Receipt ReceiveOnce(const Deadline& until);
    // The same, also when `until` has passed: takes what has arrived.
    Receipt ReceiveAvailable(const Deadline& until);
    // Decodes received bytes, keeps their data and replies; the negotiation answers they need.
    std::vector<std::uint8_t> Absorb(const std::uint8_t* raw, std::size_t count);
    // Reads what a server that went away sent before it did, without waiting.
    void TakeFinalWords();
    bool AwaitOptions(const Deadline& until);
    bool AwaitSettle(const Deadline& until);
    // The reply to `command`, taken out of those received, once it came before `until`.
    std::optional<telnet::ComPortReply> AwaitReply(std::uint8_t command, const Deadline& until);
    bool AwaitLineReplies(const sys::LineSettings& settings, const Deadline& until);
    bool PurgeInputRfc2217(std::uint8_t what);
    // Keeps data[from, to) as received line data, up to kMaxPendingInput in all.
    void KeepData(const std::vector<std::uint8_t>& data, std::size_t from, std::size_t to);
    // Keeps an acknowledgement for the waits, or ends the awaited receive purge.
    void TakeReply(telnet::ComPortReply reply);
    void DrainReadable();
    std::string Server() const;

    NetworkAddress m_address;
    std::unique_ptr<NetworkTransport> m_transport;
    telnet::TelnetCodec m_codec;
    telnet::DecodeOutput m_decoded;
    std::deque<std::uint8_t> m_pending;
    std::vector<telnet::ComPortReply> m_replies;
    sys::LineSettings m_lineSettings;
    sys::PortTimeouts m_timeouts{};
    Deadline m_openUntil;
    bool m_commandSent = false;
    bool m_ended = false;
    bool m_purgeUnanswered = false;
    // The PURGE-DATA value whose acknowledgement ends an input purge, 0 when none is awaited.
    std::uint8_t m_purgeAwaited = 0;
    std::string m_failure;
    std::string m_loss;
};

} // namespace platform_shared
