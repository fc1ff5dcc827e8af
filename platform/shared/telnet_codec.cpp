#include "telnet_codec.h"

namespace platform_shared {
namespace telnet {
namespace {

// We never send GO AHEAD, so suppressing it on our side costs nothing.
bool WeOffer(std::uint8_t option) {
    return option == kOptionBinary || option == kOptionSuppressGoAhead || option == kOptionComPort;
}

bool WeAccept(std::uint8_t option) {
    return option == kOptionBinary || option == kOptionSuppressGoAhead || option == kOptionComPort;
}

void Append(DecodeOutput& output, std::uint8_t verb, std::uint8_t option) {
    output.answers.insert(output.answers.end(), {kIac, verb, option});
}

bool IsOn(OptionState state) {
    return state == OptionState::kOn;
}

// The server's notifications and flow-control requests carry nothing the tests use.
bool IsConsumedNotice(std::uint8_t serverCommand) {
    return serverCommand == com::kServerOffset + com::kSignature ||
           serverCommand == com::kServerOffset + com::kNotifyLineState ||
           serverCommand == com::kServerOffset + com::kNotifyModemState ||
           serverCommand == com::kServerOffset + com::kFlowControlSuspend ||
           serverCommand == com::kServerOffset + com::kFlowControlResume;
}

} // namespace

TelnetCodec::TelnetCodec() {
    m_sb.reserve(kMaxSubnegotiation);
}

std::vector<std::uint8_t> TelnetCodec::OpeningRequests() {
    m_ours[kOptionBinary] = OptionState::kRequested;
    m_theirs[kOptionBinary] = OptionState::kRequested;
    m_ours[kOptionComPort] = OptionState::kRequested;
    return {kIac, kWill, kOptionBinary, kIac, kDo, kOptionBinary, kIac, kWill, kOptionComPort};
}

void TelnetCodec::Decode(const std::uint8_t* bytes, std::size_t length, DecodeOutput& output) {
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t byte = bytes[i];
        switch (m_state) {
        case State::kData:
            if (byte == kIac) {
                m_state = State::kIac;
            } else {
                output.data.push_back(byte);
            }
            break;
        case State::kIac:
            AfterIac(byte, output);
            break;
        case State::kVerb:
            Negotiate(m_verb, byte, output);
            m_state = State::kData;
            break;
        case State::kSbOption:
            m_sbOption = byte;
            m_sb.clear();
            m_sbOverlong = false;
            m_state = State::kSbData;
            break;
        case State::kSbData:
            if (byte == kIac) {
                m_state = State::kSbIac;
            } else {
                SubnegotiationByte(byte);
            }
            break;
        case State::kSbIac:
            if (byte == kIac) {
                SubnegotiationByte(byte);
                m_state = State::kSbData;
            } else if (byte == kSe) {
                EndSubnegotiation(output);
                m_state = State::kData;
            } else {
                // A command inside a subnegotiation breaks it off: drop it and take the
                // command as if it came outside.
                m_sb.clear();
                AfterIac(byte, output);
            }
            break;
        }
    }
}

void TelnetCodec::AfterIac(std::uint8_t byte, DecodeOutput& output) {
    if (byte == kIac) {
        output.data.push_back(kIac);
        m_state = State::kData;
    } else if (byte >= kWill) {
        m_verb = byte;
        m_state = State::kVerb;
    } else if (byte == kSb) {
        m_state = State::kSbOption;
    } else {
        // NOP, GA, DM, BREAK and the rest mean nothing on this line.
        m_state = State::kData;
    }
}

void TelnetCodec::Negotiate(std::uint8_t verb, std::uint8_t option, DecodeOutput& output) {
    const bool aboutUs = verb == kDo || verb == kDont;
    OptionState& state = aboutUs ? m_ours[option] : m_theirs[option];
    const bool enable = verb == kDo || verb == kWill;
    const bool supported = aboutUs ? WeOffer(option) : WeAccept(option);
    const std::uint8_t yes = aboutUs ? kWill : kDo;
    const std::uint8_t no = aboutUs ? kWont : kDont;
    if (enable) {
        if (!supported) {
            // One refusal per option: a server repeating an offer cannot make us send as
            // much as it does.
            bool& refused = aboutUs ? m_refusedOurs[option] : m_refusedTheirs[option];
            if (!refused) {
                Append(output, no, option);
                refused = true;
            }
            return;
        }
        if (state != OptionState::kRequested && !IsOn(state)) {
            Append(output, yes, option);
        }
        state = OptionState::kOn;
        return;
    }
    if (IsOn(state)) {
        Append(output, no, option);
        state = OptionState::kOff;
    } else if (state == OptionState::kRequested) {
        state = OptionState::kRefused;
    }
}

void TelnetCodec::SubnegotiationByte(std::uint8_t byte) {
    if (m_sb.size() < kMaxSubnegotiation) {
        m_sb.push_back(byte);
    } else {
        m_sbOverlong = true;
    }
}

void TelnetCodec::EndSubnegotiation(DecodeOutput& output) {
    if (m_sbOverlong) {
        ++m_overlong;
        return;
    }
    if (m_sbOption != kOptionComPort || m_sb.empty()) {
        return;
    }
    const std::uint8_t serverCommand = m_sb[0];
    if (IsConsumedNotice(serverCommand) || serverCommand < com::kServerOffset) {
        return;
    }
    ComPortReply reply;
    reply.command = static_cast<std::uint8_t>(serverCommand - com::kServerOffset);
    reply.value.assign(m_sb.begin() + 1, m_sb.end());
    reply.dataBefore = output.data.size();
    output.replies.push_back(std::move(reply));
}

void EncodeData(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& wire) {
    for (std::size_t i = 0; i < length; ++i) {
        wire.push_back(data[i]);
        if (data[i] == kIac) {
            wire.push_back(kIac);
        }
    }
}

std::vector<std::uint8_t> ComPortCommand(std::uint8_t command,
                                         const std::vector<std::uint8_t>& value) {
    std::vector<std::uint8_t> wire{kIac, kSb, kOptionComPort, command};
    EncodeData(value.data(), value.size(), wire);
    wire.insert(wire.end(), {kIac, kSe});
    return wire;
}

std::vector<std::uint8_t> SetBaudRateCommand(std::uint32_t baudRate) {
    return ComPortCommand(com::kSetBaudRate, {static_cast<std::uint8_t>(baudRate >> 24),
                                              static_cast<std::uint8_t>(baudRate >> 16),
                                              static_cast<std::uint8_t>(baudRate >> 8),
                                              static_cast<std::uint8_t>(baudRate)});
}

std::vector<std::uint8_t> OneByteCommand(std::uint8_t command, std::uint8_t value) {
    return ComPortCommand(command, {value});
}

} // namespace telnet
} // namespace platform_shared
