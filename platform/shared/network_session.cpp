#include "network_session.h"

#include "line.h"

#include <algorithm>
#include <array>

namespace platform_shared {
namespace {

// A raw server that is in use (ser2net's "port already in use") writes a banner and closes
// right after it accepts; an open waits this long so that this is an open failure.
constexpr std::uint32_t kSocketSettleMs = 20;
// A server that greets first (ser2net) and is in use closes right after its greeting and
// banner. Bytes of ours that reach it before it has read anything make that close a reset, and
// the system then drops what it had not sent yet: the banner. So our requests wait for the
// greeting, up to this long for a server that waits for us.
constexpr std::uint32_t kGreetingWaitMs = 100;
// Replies kept while waiting; a server cannot make the list grow past it.
constexpr std::size_t kMaxKeptReplies = 32;
// Reads from the transport in pieces of this size.
constexpr std::size_t kReceiveChunk = 4096;
// A server's banner shown in an open failure, at most this many characters.
constexpr std::size_t kMaxBannerShown = 60;
// An input purge without the server's answer reads off at most this many pieces.
constexpr int kMaxDrainPieces = 16;

sys::LineSettings DefaultLineSettings() {
    sys::LineSettings settings{};
    settings.length = sizeof(sys::LineSettings);
    settings.baudRate = 9600;
    settings.flags = sys::line::kBinary |
                     (sys::line::kControlEnable << sys::line::kDtrControlShift) |
                     (sys::line::kControlEnable << sys::line::kRtsControlShift);
    settings.xonLimit = 2048;
    settings.xoffLimit = 512;
    settings.byteSize = 8;
    settings.parity = sys::line::kParityNone;
    settings.stopBits = sys::line::kOneStopBit;
    settings.xonChar = 0x11;
    settings.xoffChar = 0x13;
    return settings;
}

std::uint32_t ControlField(std::uint32_t flags, std::uint32_t shift) {
    return (flags >> shift) & 3u;
}

std::vector<std::uint8_t> ControlCommands(const sys::LineSettings& settings) {
    using namespace telnet;
    const std::uint32_t flags = settings.flags;
    const bool rtsHandshake =
        ControlField(flags, sys::line::kRtsControlShift) == sys::line::kControlHandshake;
    std::uint8_t flow = com::kControlNoFlow;
    if ((flags & sys::line::kOutxCtsFlow) != 0 || rtsHandshake) {
        flow = com::kControlHardware;
    } else if ((flags & (sys::line::kOutX | sys::line::kInX)) != 0) {
        flow = com::kControlXonXoff;
    }
    std::vector<std::uint8_t> wire = OneByteCommand(com::kSetControl, flow);
    const bool dtrOn =
        ControlField(flags, sys::line::kDtrControlShift) != sys::line::kControlDisable;
    const std::vector<std::uint8_t> dtr =
        OneByteCommand(com::kSetControl, dtrOn ? com::kControlDtrOn : com::kControlDtrOff);
    wire.insert(wire.end(), dtr.begin(), dtr.end());
    if (!rtsHandshake) {
        const bool rtsOn =
            ControlField(flags, sys::line::kRtsControlShift) != sys::line::kControlDisable;
        const std::vector<std::uint8_t> rts =
            OneByteCommand(com::kSetControl, rtsOn ? com::kControlRtsOn : com::kControlRtsOff);
        wire.insert(wire.end(), rts.begin(), rts.end());
    }
    return wire;
}

// The wire values of the record's framing, or 0 where the protocol has none.
std::uint8_t WireParity(std::uint8_t parity) {
    static constexpr std::array<std::uint8_t, 5> kValues = {
        telnet::com::kParityNone, telnet::com::kParityOdd, telnet::com::kParityEven,
        telnet::com::kParityMark, telnet::com::kParitySpace};
    return parity < kValues.size() ? kValues[parity] : 0;
}

std::uint8_t WireStopSize(std::uint8_t stopBits) {
    static constexpr std::array<std::uint8_t, 3> kValues = {
        telnet::com::kStopOne, telnet::com::kStopOneAndHalf, telnet::com::kStopTwo};
    return stopBits < kValues.size() ? kValues[stopBits] : 0;
}

std::uint32_t BaudRateOf(const std::vector<std::uint8_t>& value) {
    std::uint32_t baud = 0;
    for (const std::uint8_t byte : value) {
        baud = (baud << 8) | byte;
    }
    return baud;
}

std::string ByteCount(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// The printable start of what a server sent, for a message.
std::string BannerText(const std::deque<std::uint8_t>& data) {
    std::string text;
    for (const std::uint8_t byte : data) {
        if (text.size() == kMaxBannerShown) {
            break;
        }
        if (byte >= 0x20 && byte < 0x7F) {
            text.push_back(static_cast<char>(byte));
        } else if (!text.empty() && text.back() != ' ') {
            text.push_back(' ');
        }
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

} // namespace

NetworkSession::NetworkSession(NetworkAddress address, std::unique_ptr<NetworkTransport> transport,
                               Deadline openUntil)
    : m_address(std::move(address)), m_transport(std::move(transport)),
      m_lineSettings(DefaultLineSettings()), m_openUntil(openUntil) {}

Deadline NetworkSession::NegotiationDeadline() const {
    return m_commandSent ? Deadline::AfterMs(kOpenLimitMs) : m_openUntil;
}

std::string NetworkSession::WithinLimit() const {
    return (m_commandSent ? " within " : " within the open's ") + std::to_string(kOpenLimitMs) +
           " ms";
}

std::string NetworkSession::Server() const {
    return "the server at " + EndpointText(m_address);
}

bool NetworkSession::Fail(const std::string& why) {
    m_failure = why;
    return false;
}

bool NetworkSession::Ended(NetworkTransport::Status status) {
    m_ended = true;
    if (status == NetworkTransport::Status::kFailed) {
        m_loss = m_transport->FailureText();
        return Fail(Server() + ": " + m_loss);
    }
    m_loss = "the server closed the connection";
    const std::string banner = BannerText(m_pending);
    return Fail(Server() + " closed the connection" +
                (banner.empty() ? std::string() : " (it sent \"" + banner + "\")"));
}

bool NetworkSession::Open() {
    if (m_address.kind == NetworkKind::kSocket) {
        return AwaitSettle(Deadline::Earlier(m_openUntil, Deadline::AfterMs(kSocketSettleMs)));
    }
    // Its options count as requested already: the server's offers of them are taken as the
    // answers to the requests that follow.
    const std::vector<std::uint8_t> requests = m_codec.OpeningRequests();
    const Deadline greeting = Deadline::Earlier(m_openUntil, Deadline::AfterMs(kGreetingWaitMs));
    return ReceiveOnce(greeting) != Receipt::kEnded && SendAll(requests, m_openUntil) &&
           AwaitOptions(m_openUntil);
}

bool NetworkSession::AwaitSettle(const Deadline& until) {
    for (;;) {
        const Receipt receipt = ReceiveOnce(until);
        if (receipt == Receipt::kTimedOut) {
            return true;
        }
        if (receipt == Receipt::kEnded) {
            return false;
        }
    }
}

bool NetworkSession::AwaitOptions(const Deadline& until) {
    using telnet::OptionState;
    for (;;) {
        const OptionState comPort = m_codec.Ours(telnet::kOptionComPort);
        if (comPort == OptionState::kRefused || comPort == OptionState::kOff) {
            return Fail(Server() + " refuses the COM port option (RFC 2217)");
        }
        if (m_codec.Ours(telnet::kOptionBinary) == OptionState::kRefused ||
            m_codec.Theirs(telnet::kOptionBinary) == OptionState::kRefused) {
            return Fail(Server() + " refuses binary transmission");
        }
        if (comPort == OptionState::kOn &&
            m_codec.Ours(telnet::kOptionBinary) == OptionState::kOn &&
            m_codec.Theirs(telnet::kOptionBinary) == OptionState::kOn) {
            return true;
        }
        const Receipt receipt = ReceiveOnce(until);
        if (receipt == Receipt::kEnded) {
            return false;
        }
        if (receipt == Receipt::kTimedOut) {
            return Fail(Server() + " did not finish the telnet negotiation" + WithinLimit());
        }
    }
}

bool NetworkSession::SendAll(const std::vector<std::uint8_t>& wire, const Deadline& until) {
    if (m_ended) {
        return Fail(Server() + " closed the connection");
    }
    const NetworkTransport::Result result = m_transport->Send(wire.data(), wire.size(), until);
    if (result.status == NetworkTransport::Status::kClosed) {
        TakeFinalWords();
    }
    if (result.status == NetworkTransport::Status::kClosed ||
        result.status == NetworkTransport::Status::kFailed) {
        return Ended(result.status);
    }
    return result.count == wire.size() ||
           Fail(Server() + " did not take our bytes" + WithinLimit());
}

NetworkSession::Receipt NetworkSession::ReceiveOnce(const Deadline& until) {
    if (m_ended) {
        return Receipt::kEnded;
    }
    // A server that never stops sending must not keep a wait going past its end.
    if (until.Passed()) {
        return Receipt::kTimedOut;
    }
    return ReceiveAvailable(until);
}

void NetworkSession::TakeFinalWords() {
    std::array<std::uint8_t, kReceiveChunk> raw;
    for (int piece = 0; piece < kMaxDrainPieces; ++piece) {
        const NetworkTransport::Result result =
            m_transport->Receive(raw.data(), raw.size(), Deadline::AfterMs(0));
        if (result.status != NetworkTransport::Status::kOk) {
            return;
        }
        Absorb(raw.data(), result.count);
    }
}

NetworkSession::Receipt NetworkSession::ReceiveAvailable(const Deadline& until) {
    std::array<std::uint8_t, kReceiveChunk> raw;
    const NetworkTransport::Result result = m_transport->Receive(raw.data(), raw.size(), until);
    switch (result.status) {
    case NetworkTransport::Status::kOk:
        break;
    case NetworkTransport::Status::kTimedOut:
    case NetworkTransport::Status::kTerminated:
        return Receipt::kTimedOut;
    case NetworkTransport::Status::kClosed:
    case NetworkTransport::Status::kFailed:
        Ended(result.status);
        return Receipt::kEnded;
    }
    const std::vector<std::uint8_t> answers = Absorb(raw.data(), result.count);
    // Answers never stretch the wait they came in, nor wait without end in a read without one.
    if (!answers.empty() &&
        !SendAll(answers, Deadline::Earlier(until, Deadline::AfterMs(kOpenLimitMs))) && m_ended) {
        return Receipt::kEnded;
    }
    return Receipt::kSome;
}

std::vector<std::uint8_t> NetworkSession::Absorb(const std::uint8_t* raw, std::size_t count) {
    if (m_address.kind == NetworkKind::kSocket) {
        m_decoded.data.assign(raw, raw + count);
    } else {
        m_codec.Decode(raw, count, m_decoded);
    }
    std::size_t kept = 0;
    for (telnet::ComPortReply& reply : m_decoded.replies) {
        KeepData(m_decoded.data, kept, reply.dataBefore);
        kept = reply.dataBefore;
        TakeReply(std::move(reply));
    }
    KeepData(m_decoded.data, kept, m_decoded.data.size());
    std::vector<std::uint8_t> answers = std::move(m_decoded.answers);
    m_decoded = telnet::DecodeOutput{};
    return answers;
}

void NetworkSession::KeepData(const std::vector<std::uint8_t>& data, std::size_t from,
                              std::size_t to) {
    const std::size_t room = kMaxPendingInput - std::min(kMaxPendingInput, m_pending.size());
    const std::size_t kept = std::min(room, to - from);
    const auto start = data.begin() + static_cast<std::ptrdiff_t>(from);
    m_pending.insert(m_pending.end(), start, start + static_cast<std::ptrdiff_t>(kept));
}

void NetworkSession::TakeReply(telnet::ComPortReply reply) {
    // The receive purge's acknowledgement, matched by its value: every data byte before it left
    // the far line before the purge. Another purge's acknowledgement says nothing of that.
    if (m_purgeAwaited != 0 && reply.command == telnet::com::kPurgeData &&
        reply.value == std::vector<std::uint8_t>{m_purgeAwaited}) {
        m_pending.clear();
        m_purgeAwaited = 0;
        return;
    }
    if (m_replies.size() == kMaxKeptReplies) {
        m_replies.erase(m_replies.begin());
    }
    m_replies.push_back(std::move(reply));
}

std::optional<telnet::ComPortReply> NetworkSession::AwaitReply(std::uint8_t command,
                                                               const Deadline& until) {
    for (;;) {
        const auto found =
            std::find_if(m_replies.begin(), m_replies.end(),
                         [command](const telnet::ComPortReply& r) { return r.command == command; });
        // Matched by command alone: a server may answer in any order.
        if (found != m_replies.end()) {
            telnet::ComPortReply reply = std::move(*found);
            m_replies.erase(found);
            return reply;
        }
        if (ReceiveOnce(until) != Receipt::kSome) {
            return std::nullopt;
        }
    }
}

bool NetworkSession::ApplyLineSettings(const sys::LineSettings& settings) {
    const std::uint8_t parity = WireParity(settings.parity);
    const std::uint8_t stopSize = WireStopSize(settings.stopBits);
    if (settings.baudRate == 0 || settings.byteSize < 5 || settings.byteSize > 8 || parity == 0 ||
        stopSize == 0) {
        return Fail("the line cannot take these settings (" + std::to_string(settings.baudRate) +
                    " baud, " + std::to_string(settings.byteSize) + " data bits, parity " +
                    std::to_string(settings.parity) + ", stop bits " +
                    std::to_string(settings.stopBits) + ")");
    }
    if (m_address.kind == NetworkKind::kSocket) {
        m_lineSettings = settings;
        return true;
    }
    using namespace telnet;
    std::vector<std::uint8_t> wire = ControlCommands(settings);
    for (const std::vector<std::uint8_t>& command :
         {SetBaudRateCommand(settings.baudRate),
          OneByteCommand(com::kSetDataSize, settings.byteSize),
          OneByteCommand(com::kSetParity, parity), OneByteCommand(com::kSetStopSize, stopSize)}) {
        wire.insert(wire.end(), command.begin(), command.end());
    }
    m_replies.clear();
    const Deadline until = NegotiationDeadline();
    if (!SendAll(wire, until) || !AwaitLineReplies(settings, until)) {
        return false;
    }
    m_lineSettings = settings;
    return true;
}

bool NetworkSession::AwaitLineReplies(const sys::LineSettings& settings, const Deadline& until) {
    using namespace telnet;
    struct Expected {
        std::uint8_t command;
        const char* name;
        std::uint32_t value;
    };
    const Expected expected[] = {
        {com::kSetBaudRate, "baud rate", settings.baudRate},
        {com::kSetDataSize, "data size", settings.byteSize},
        {com::kSetParity, "parity", WireParity(settings.parity)},
        {com::kSetStopSize, "stop size", WireStopSize(settings.stopBits)},
    };
    for (const Expected& wanted : expected) {
        const std::optional<ComPortReply> reply = AwaitReply(wanted.command, until);
        if (!reply) {
            // A server that does not answer this will not answer a purge either.
            m_purgeUnanswered = true;
            return m_ended
                       ? false
                       : Fail(Server() + " did not acknowledge the " + wanted.name + WithinLimit());
        }
        const std::size_t width = wanted.command == com::kSetBaudRate ? 4 : 1;
        if (reply->value.size() != width) {
            return Fail(Server() + " acknowledged the " + wanted.name + " with " +
                        ByteCount(reply->value.size()) + ", not " + std::to_string(width));
        }
        const std::uint32_t got = BaudRateOf(reply->value);
        if (got != wanted.value) {
            return Fail(Server() + " set the " + wanted.name + " to " + std::to_string(got) +
                        ", not " + std::to_string(wanted.value));
        }
    }
    return true;
}

bool NetworkSession::Purge(std::uint32_t flags) {
    const bool input = (flags & sys::kPurgeInput) != 0;
    const bool output = (flags & sys::kPurgeOutput) != 0;
    if (input) {
        m_pending.clear();
    }
    if (m_address.kind == NetworkKind::kSocket || m_ended || (!input && !output)) {
        if (input) {
            DrainReadable();
        }
        return true;
    }
    using namespace telnet;
    if (!input) {
        return SendAll(OneByteCommand(com::kPurgeData, com::kPurgeTransmit),
                       NegotiationDeadline()) ||
               m_ended;
    }
    return PurgeInputRfc2217(output ? com::kPurgeBoth : com::kPurgeReceive);
}

bool NetworkSession::PurgeInputRfc2217(std::uint8_t what) {
    using namespace telnet;
    const Deadline until = NegotiationDeadline();
    m_replies.clear();
    if (!SendAll(OneByteCommand(com::kPurgeData, what), until)) {
        return m_ended;
    }
    if (m_purgeUnanswered || m_commandSent) {
        DrainReadable();
        return true;
    }
    m_purgeAwaited = what;
    while (m_purgeAwaited != 0) {
        if (ReceiveOnce(until) != Receipt::kSome) {
            break;
        }
    }
    if (m_purgeAwaited != 0) {
        // Unanswered: what came until now is taken as stale, and a late answer as nothing.
        m_purgeAwaited = 0;
        m_pending.clear();
        m_purgeUnanswered = !m_ended;
    }
    return true;
}

void NetworkSession::DrainReadable() {
    for (int piece = 0; piece < kMaxDrainPieces; ++piece) {
        if (m_ended || ReceiveAvailable(Deadline::AfterMs(0)) != Receipt::kSome) {
            break;
        }
        m_pending.clear();
    }
}

std::uint32_t NetworkSession::Read(std::uint8_t* buffer, std::uint32_t length,
                                   ArrivalObserver* observer) {
    const Deadline total =
        Deadline::TotalLimit(m_timeouts.readTotalPerByte, m_timeouts.readTotalConstant, length);
    Deadline until = total;
    std::uint32_t count = 0;
    while (count < length) {
        if (!m_pending.empty()) {
            const std::size_t taken = std::min<std::size_t>(length - count, m_pending.size());
            std::copy_n(m_pending.begin(), taken, buffer + count);
            m_pending.erase(m_pending.begin(),
                            m_pending.begin() + static_cast<std::ptrdiff_t>(taken));
            if (observer != nullptr) {
                observer->Arrived(buffer + count, static_cast<std::uint32_t>(taken));
            }
            count += static_cast<std::uint32_t>(taken);
            until = Deadline::AfterByte(total, m_timeouts.readInterval);
            continue;
        }
        if (ReceiveOnce(until) != Receipt::kSome) {
            break;
        }
    }
    return count;
}

NetworkWriteOutcome NetworkSession::Write(const std::uint8_t* data, std::uint32_t length) {
    if (m_ended) {
        Fail(Server() + " closed the connection");
        return {false, 0};
    }
    std::vector<std::uint8_t> wire;
    wire.reserve(length);
    if (m_address.kind == NetworkKind::kSocket) {
        wire.assign(data, data + length);
    } else {
        telnet::EncodeData(data, length, wire);
    }
    const Deadline until =
        Deadline::TotalLimit(m_timeouts.writeTotalPerByte, m_timeouts.writeTotalConstant, length);
    m_commandSent = true;
    const NetworkTransport::Result result = m_transport->Send(wire.data(), wire.size(), until);
    // Count the data bytes whose whole wire form went out.
    std::uint32_t count = 0;
    for (std::size_t sent = 0; count < length; ++count) {
        const std::size_t width =
            m_address.kind == NetworkKind::kRfc2217 && data[count] == telnet::kIac ? 2 : 1;
        if (sent + width > result.count) {
            break;
        }
        sent += width;
    }
    if (result.status == NetworkTransport::Status::kClosed ||
        result.status == NetworkTransport::Status::kFailed) {
        Ended(result.status);
        return {false, count};
    }
    return {true, count};
}

} // namespace platform_shared
