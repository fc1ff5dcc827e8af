#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform_shared {
namespace telnet {

constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;

constexpr std::uint8_t kOptionBinary = 0;
constexpr std::uint8_t kOptionEcho = 1;
constexpr std::uint8_t kOptionSuppressGoAhead = 3;
constexpr std::uint8_t kOptionComPort = 44;

// COM port option commands as the client sends them; the server answers each with the same
// code plus kServerOffset.
namespace com {
constexpr std::uint8_t kSignature = 0;
constexpr std::uint8_t kSetBaudRate = 1;
constexpr std::uint8_t kSetDataSize = 2;
constexpr std::uint8_t kSetParity = 3;
constexpr std::uint8_t kSetStopSize = 4;
constexpr std::uint8_t kSetControl = 5;
constexpr std::uint8_t kNotifyLineState = 6;
constexpr std::uint8_t kNotifyModemState = 7;
constexpr std::uint8_t kFlowControlSuspend = 8;
constexpr std::uint8_t kFlowControlResume = 9;
constexpr std::uint8_t kSetLineStateMask = 10;
constexpr std::uint8_t kSetModemStateMask = 11;
constexpr std::uint8_t kPurgeData = 12;
constexpr std::uint8_t kServerOffset = 100;

constexpr std::uint8_t kParityNone = 1;
constexpr std::uint8_t kParityOdd = 2;
constexpr std::uint8_t kParityEven = 3;
constexpr std::uint8_t kParityMark = 4;
constexpr std::uint8_t kParitySpace = 5;

constexpr std::uint8_t kStopOne = 1;
constexpr std::uint8_t kStopTwo = 2;
constexpr std::uint8_t kStopOneAndHalf = 3;

constexpr std::uint8_t kControlNoFlow = 1;
constexpr std::uint8_t kControlXonXoff = 2;
constexpr std::uint8_t kControlHardware = 3;
constexpr std::uint8_t kControlDtrOn = 8;
constexpr std::uint8_t kControlDtrOff = 9;
constexpr std::uint8_t kControlRtsOn = 11;
constexpr std::uint8_t kControlRtsOff = 12;

constexpr std::uint8_t kPurgeReceive = 1;
constexpr std::uint8_t kPurgeTransmit = 2;
constexpr std::uint8_t kPurgeBoth = 3;
} // namespace com

// The longest subnegotiation kept; a longer one is dropped whole, so that no server can make
// the buffer grow.
constexpr std::size_t kMaxSubnegotiation = 256;

// A server's answer to one of our COM port commands: the client's command code and the value,
// and where it came among the data (how many data bytes of the same output preceded it).
struct ComPortReply {
    std::uint8_t command = 0;
    std::vector<std::uint8_t> value;
    std::size_t dataBefore = 0;
};

// What one piece of received bytes decoded to. The decoder appends; the caller clears.
struct DecodeOutput {
    std::vector<std::uint8_t> data;    // line data, IAC pairs undone
    std::vector<std::uint8_t> answers; // option negotiation answers to send to the server
    std::vector<ComPortReply> replies; // acknowledgements of our COM port commands
};

// Where one side of one option stands.
enum class OptionState { kOff, kRequested, kOn, kRefused };

// The client's telnet layer as a state machine without any I/O. It takes the received bytes
// in pieces split anywhere, answers option negotiation itself (it enables BINARY and
// SUPPRESS-GO-AHEAD both ways and the COM port option on our side, and refuses everything else,
// answering only on a change of state so that negotiation cannot loop, and refusing each
// option once), consumes the server's line
// and modem state notifications, and hands out data and acknowledgements. Binary mode is always
// asked for, so CR NUL and CR LF are data.
class TelnetCodec {
  public:
    TelnetCodec();

    // The opening requests: WILL BINARY, DO BINARY, WILL COM-PORT-OPTION.
    std::vector<std::uint8_t> OpeningRequests();

    void Decode(const std::uint8_t* bytes, std::size_t length, DecodeOutput& output);

    OptionState Ours(std::uint8_t option) const { return m_ours[option]; }
    OptionState Theirs(std::uint8_t option) const { return m_theirs[option]; }
    // Subnegotiations dropped for their length since the start.
    std::uint64_t OverlongSubnegotiations() const { return m_overlong; }

  private:
    enum class State { kData, kIac, kVerb, kSbOption, kSbData, kSbIac };

    void AfterIac(std::uint8_t byte, DecodeOutput& output);
    void Negotiate(std::uint8_t verb, std::uint8_t option, DecodeOutput& output);
    void SubnegotiationByte(std::uint8_t byte);
    void EndSubnegotiation(DecodeOutput& output);

    State m_state = State::kData;
    std::uint8_t m_verb = 0;
    std::uint8_t m_sbOption = 0;
    bool m_sbOverlong = false;
    std::vector<std::uint8_t> m_sb;
    std::array<OptionState, 256> m_ours{};
    std::array<OptionState, 256> m_theirs{};
    std::array<bool, 256> m_refusedOurs{};
    std::array<bool, 256> m_refusedTheirs{};
    std::uint64_t m_overlong = 0;
};

// Appends data for the wire, each IAC doubled.
void EncodeData(const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& wire);

// IAC SB COM-PORT-OPTION command value IAC SE, the value's IACs doubled.
std::vector<std::uint8_t> ComPortCommand(std::uint8_t command,
                                         const std::vector<std::uint8_t>& value);
std::vector<std::uint8_t> SetBaudRateCommand(std::uint32_t baudRate);
// SET-DATASIZE, SET-PARITY, SET-STOPSIZE, SET-CONTROL and PURGE-DATA carry one byte.
std::vector<std::uint8_t> OneByteCommand(std::uint8_t command, std::uint8_t value);

} // namespace telnet
} // namespace platform_shared
