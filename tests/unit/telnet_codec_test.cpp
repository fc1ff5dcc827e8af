#include "platform/shared/telnet_codec.h"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using namespace platform_shared::telnet;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kNop = 241;

// What a whole stream decodes to, fed in the given pieces.
DecodeOutput DecodeInPieces(TelnetCodec& codec, const Bytes& stream,
                            const std::vector<std::size_t>& cuts) {
    DecodeOutput output;
    std::size_t start = 0;
    for (std::size_t cut : cuts) {
        codec.Decode(stream.data() + start, cut - start, output);
        start = cut;
    }
    codec.Decode(stream.data() + start, stream.size() - start, output);
    return output;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// A server's stream with every kind of element, against which any split must give the same.
const Bytes kMixedStream = Concat({
    {'a', kIac, kIac, 'b', '\r', 0, '\r', '\n'},
    {kIac, kWill, kOptionBinary, kIac, kDo, kOptionBinary, kIac, kDo, kOptionComPort},
    {kIac, kSb, kOptionComPort, 101, 0, 0, 0x25, 0x80, kIac, kSe}, // baud 9600
    {kIac, kSb, kOptionComPort, 106, 0x60, kIac, kSe},             // line state
    {kIac, kSb, kOptionComPort, 107, 0x30, kIac, kSe},             // modem state
    {kIac, kSb, kOptionComPort, 103, kIac, kIac, kIac, kSe},       // parity 255
    {kIac, kNop, 'c', kIac, kWill, kOptionEcho, kIac, kDo, 24, 0xFF - 1},
});
const Bytes kMixedData = {'a', kIac, 'b', '\r', 0, '\r', '\n', 'c', 0xFE};

TEST(TelnetCodec, DecodesTheSameWhereverTheStreamIsCut) {
    TelnetCodec whole;
    whole.OpeningRequests();
    const DecodeOutput reference = DecodeInPieces(whole, kMixedStream, {});
    EXPECT_EQ(reference.data, kMixedData);
    ASSERT_EQ(reference.replies.size(), 2u);
    EXPECT_EQ(reference.replies[0].command, com::kSetBaudRate);
    EXPECT_EQ(reference.replies[0].value, (Bytes{0, 0, 0x25, 0x80}));
    EXPECT_EQ(reference.replies[1].command, com::kSetParity);
    EXPECT_EQ(reference.replies[1].value, (Bytes{kIac}));
    // Refusals of ECHO and of a DO for terminal type; nothing for what we asked for.
    EXPECT_EQ(reference.answers, (Bytes{kIac, kDont, kOptionEcho, kIac, kWont, 24}));
    EXPECT_EQ(whole.Ours(kOptionComPort), OptionState::kOn);

    for (std::size_t a = 1; a < kMixedStream.size(); ++a) {
        for (std::size_t b = a; b < kMixedStream.size(); ++b) {
            TelnetCodec codec;
            codec.OpeningRequests();
            const DecodeOutput split = DecodeInPieces(codec, kMixedStream, {a, b});
            ASSERT_EQ(split.data, reference.data) << a << "," << b;
            ASSERT_EQ(split.answers, reference.answers) << a << "," << b;
            ASSERT_EQ(split.replies.size(), reference.replies.size()) << a << "," << b;
        }
    }
}

struct NegotiationCase {
    const char* what;
    bool requestFirst;
    Bytes received;
    Bytes answers;
};

TEST(TelnetCodec, AnswersNegotiationOnlyOnAChangeOfState) {
    const NegotiationCase cases[] = {
        {"our requests granted",
         true,
         {kIac, kDo, kOptionBinary, kIac, kWill, kOptionBinary, kIac, kDo, kOptionComPort},
         {}},
        {"a grant repeated", true, {kIac, kDo, kOptionBinary, kIac, kDo, kOptionBinary}, {}},
        {"offers we take, unasked",
         false,
         {kIac, kWill, kOptionSuppressGoAhead, kIac, kDo, kOptionBinary},
         {kIac, kDo, kOptionSuppressGoAhead, kIac, kWill, kOptionBinary}},
        {"offers we refuse, once each way",
         false,
         {kIac, kWill, kOptionEcho, kIac, kWill, kOptionEcho, kIac, kDo, kOptionEcho, kIac, kDo,
          kOptionEcho},
         {kIac, kDont, kOptionEcho, kIac, kWont, kOptionEcho}},
        {"a refusal of a request is not answered", true, {kIac, kDont, kOptionComPort}, {}},
        {"switching off what was on",
         true,
         {kIac, kWill, kOptionBinary, kIac, kWont, kOptionBinary, kIac, kWont, kOptionBinary},
         {kIac, kDont, kOptionBinary}},
        {"a refusal of what was never on", false, {kIac, kDont, 99, kIac, kWont, 99}, {}},
    };
    for (const NegotiationCase& c : cases) {
        TelnetCodec codec;
        if (c.requestFirst) {
            codec.OpeningRequests();
        }
        DecodeOutput output;
        codec.Decode(c.received.data(), c.received.size(), output);
        EXPECT_EQ(output.answers, c.answers) << c.what;
        EXPECT_TRUE(output.data.empty()) << c.what;
    }
}

TEST(TelnetCodec, RecordsRefusalOfWhatWeAskedFor) {
    TelnetCodec codec;
    codec.OpeningRequests();
    const Bytes refusals = {kIac, kDont, kOptionComPort, kIac, kWont, kOptionBinary};
    DecodeOutput output;
    codec.Decode(refusals.data(), refusals.size(), output);
    EXPECT_EQ(codec.Ours(kOptionComPort), OptionState::kRefused);
    EXPECT_EQ(codec.Theirs(kOptionBinary), OptionState::kRefused);
    EXPECT_EQ(codec.Ours(kOptionBinary), OptionState::kRequested);
}

TEST(TelnetCodec, DropsAnOverlongSubnegotiationWholeAndGoesOn) {
    Bytes stream = {kIac, kSb, kOptionComPort, 101};
    stream.insert(stream.end(), 100000, 'x');
    stream.insert(stream.end(), {kIac, kSe, 'o', 'k'});
    TelnetCodec codec;
    DecodeOutput output;
    codec.Decode(stream.data(), stream.size(), output);
    EXPECT_EQ(output.data, (Bytes{'o', 'k'}));
    EXPECT_TRUE(output.replies.empty());
    EXPECT_EQ(codec.OverlongSubnegotiations(), 1u);
}

TEST(TelnetCodec, ACommandInsideASubnegotiationBreaksItOff) {
    const Bytes stream = {kIac, kSb, kOptionComPort, 101, 1, kIac, kWill, kOptionEcho, 'z'};
    TelnetCodec codec;
    DecodeOutput output;
    codec.Decode(stream.data(), stream.size(), output);
    EXPECT_EQ(output.data, (Bytes{'z'}));
    EXPECT_TRUE(output.replies.empty());
    EXPECT_EQ(output.answers, (Bytes{kIac, kDont, kOptionEcho}));
}

TEST(TelnetCodec, EncodesEveryByteValueSoThatItDecodesBack) {
    Bytes all(256);
    std::iota(all.begin(), all.end(), 0);
    Bytes wire;
    EncodeData(all.data(), all.size(), wire);
    EXPECT_EQ(wire.size(), 257u);
    EXPECT_EQ(Bytes(wire.end() - 2, wire.end()), (Bytes{kIac, kIac}));
    TelnetCodec codec;
    DecodeOutput output;
    codec.Decode(wire.data(), wire.size(), output);
    EXPECT_EQ(output.data, all);
}

TEST(TelnetCodec, BuildsComPortCommands) {
    EXPECT_EQ(SetBaudRateCommand(115200),
              (Bytes{kIac, kSb, kOptionComPort, com::kSetBaudRate, 0, 1, 0xC2, 0, kIac, kSe}));
    EXPECT_EQ(SetBaudRateCommand(0xFF00FF),
              (Bytes{kIac, kSb, kOptionComPort, 1, 0, kIac, kIac, 0, kIac, kIac, kIac, kSe}));
    EXPECT_EQ(OneByteCommand(com::kPurgeData, com::kPurgeBoth),
              (Bytes{kIac, kSb, kOptionComPort, 12, 3, kIac, kSe}));
}

} // namespace
