#include "platform/shared/network_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <initializer_list>

namespace {

using namespace platform_shared;
using namespace platform_shared::telnet;
using Bytes = std::vector<std::uint8_t>;

struct ClientCommand {
    std::uint8_t command;
    Bytes value;
};

// The COM port commands in what the client sent, in order.
std::vector<ClientCommand> CommandsIn(const Bytes& wire) {
    std::vector<ClientCommand> commands;
    for (std::size_t i = 0; i + 3 < wire.size(); ++i) {
        if (wire[i] != kIac || wire[i + 1] != kSb || wire[i + 2] != kOptionComPort) {
            continue;
        }
        ClientCommand command{wire[i + 3], {}};
        std::size_t j = i + 4;
        for (; j + 1 < wire.size() && !(wire[j] == kIac && wire[j + 1] == kSe); ++j) {
            command.value.push_back(wire[j]);
            j += wire[j] == kIac ? 1 : 0;
        }
        commands.push_back(command);
        i = j;
    }
    return commands;
}

Bytes Reply(std::uint8_t command, const Bytes& value) {
    Bytes wire{kIac, kSb, kOptionComPort, static_cast<std::uint8_t>(command + com::kServerOffset)};
    wire.insert(wire.end(), value.begin(), value.end());
    wire.insert(wire.end(), {kIac, kSe});
    return wire;
}

// A transport whose far side is a script: each send may queue what the server says next;
// with nothing queued a receive times out at once, or reports the close.
class ScriptedTransport : public NetworkTransport {
  public:
    std::deque<Bytes> incoming;
    std::vector<Bytes> sent;
    std::function<void(const Bytes&)> onSend;
    bool closed = false;
    bool sendsFail = false; // the server reset the connection before taking our bytes
    std::size_t sendLimit = SIZE_MAX;

    Result Send(const std::uint8_t* data, std::size_t length, const Deadline&) override {
        if (sendsFail) {
            return {Status::kClosed, 0};
        }
        const std::size_t count = std::min(length, sendLimit);
        sent.emplace_back(data, data + count);
        if (onSend) {
            onSend(sent.back());
        }
        return {Status::kOk, count};
    }
    Result Receive(std::uint8_t* buffer, std::size_t capacity, const Deadline&) override {
        if (incoming.empty()) {
            return {closed ? Status::kClosed : Status::kTimedOut, 0};
        }
        Bytes& next = incoming.front();
        const std::size_t count = std::min(capacity, next.size());
        std::copy_n(next.begin(), count, buffer);
        next.erase(next.begin(), next.begin() + static_cast<std::ptrdiff_t>(count));
        if (next.empty()) {
            incoming.pop_front();
        }
        return {Status::kOk, count};
    }
    std::string FailureText() const override { return "Connection reset by peer"; }
    std::string ReachedEndpoint() const override { return "127.0.0.1:2217"; }
};

// A server that grants the options and acknowledges framing as asked, the baud rate as
// `baudSet` makes it, SET-CONTROL never, and PURGE-DATA after `beforePurgeAck`.
struct ServerModel {
    ScriptedTransport* transport;
    std::function<std::uint32_t(std::uint32_t)> baudSet = [](std::uint32_t b) { return b; };
    Bytes beforePurgeAck;

    void Install() {
        transport->onSend = [this](const Bytes& wire) {
            if (wire.size() >= 3 && wire[0] == kIac && wire[1] == kWill) {
                transport->incoming.push_back({kIac, kDo, kOptionBinary, kIac, kWill, kOptionBinary,
                                               kIac, kDo, kOptionComPort});
            }
            for (const ClientCommand& c : CommandsIn(wire)) {
                Answer(c);
            }
        };
    }
    void Answer(const ClientCommand& c) {
        if (c.command == com::kSetControl) {
            return;
        }
        Bytes value = c.value;
        if (c.command == com::kSetBaudRate) {
            const std::uint32_t baud = baudSet((std::uint32_t(c.value[0]) << 24) |
                                               (c.value[1] << 16) | (c.value[2] << 8) | c.value[3]);
            value = {Bytes::value_type(baud >> 24), Bytes::value_type(baud >> 16),
                     Bytes::value_type(baud >> 8), Bytes::value_type(baud)};
        }
        if (c.command == com::kPurgeData) {
            transport->incoming.push_back(beforePurgeAck);
        }
        transport->incoming.push_back(Reply(c.command, value));
    }
};

sys::LineSettings Settings(std::uint32_t baud) {
    sys::LineSettings settings{};
    settings.length = sizeof settings;
    settings.baudRate = baud;
    settings.byteSize = 8;
    settings.parity = sys::line::kParityEven;
    settings.stopBits = sys::line::kOneStopBit;
    settings.flags =
        sys::line::kBinary | (sys::line::kControlEnable << sys::line::kDtrControlShift);
    return settings;
}

struct Fixture {
    explicit Fixture(NetworkKind kind = NetworkKind::kRfc2217) {
        auto owned = std::make_unique<ScriptedTransport>();
        transport = owned.get();
        model.transport = transport;
        model.Install();
        NetworkAddress address{kind, "127.0.0.1", 2217, "rfc2217://127.0.0.1:2217"};
        session = std::make_unique<NetworkSession>(address, std::move(owned),
                                                   Deadline::AfterMs(kOpenLimitMs));
    }
    ScriptedTransport* transport;
    ServerModel model{};
    std::unique_ptr<NetworkSession> session;
};

TEST(NetworkSession, SetsTheLineWithControlFirstAndWaitsOnlyForFramingAcks) {
    Fixture f;
    ASSERT_TRUE(f.session->Open()) << f.session->FailureReason();
    ASSERT_TRUE(f.session->ApplyLineSettings(Settings(115200))) << f.session->FailureReason();
    const Bytes& settingsWire = f.transport->sent.back();
    std::vector<std::uint8_t> order;
    for (const ClientCommand& c : CommandsIn(settingsWire)) {
        order.push_back(c.command);
    }
    // No flow control, DTR on, RTS off; then the four the server must acknowledge.
    EXPECT_EQ(order, (Bytes{5, 5, 5, 1, 2, 3, 4}));
    EXPECT_EQ(CommandsIn(settingsWire)[1].value, Bytes{com::kControlDtrOn});
    EXPECT_EQ(CommandsIn(settingsWire)[2].value, Bytes{com::kControlRtsOff});
    EXPECT_EQ(CommandsIn(settingsWire)[5].value, Bytes{com::kParityEven});
    EXPECT_EQ(f.session->LineSettings().baudRate, 115200u);
}

TEST(NetworkSession, ABaudRateTheServerDoesNotSetFailsTheSettings) {
    Fixture f;
    f.model.baudSet = [](std::uint32_t) { return 9600u; };
    ASSERT_TRUE(f.session->Open());
    EXPECT_FALSE(f.session->ApplyLineSettings(Settings(115200)));
    EXPECT_EQ(f.session->FailureReason(),
              "the server at 127.0.0.1:2217 set the baud rate to 9600, not 115200");
    EXPECT_EQ(f.session->LineSettings().baudRate, 9600u);
}

TEST(NetworkSession, OpenFailsWithTheReason) {
    struct Case {
        const char* what;
        Bytes serverSays;
        bool closes;
        const char* reason;
    };
    const Case cases[] = {
        {"COM port refused",
         {kIac, kDont, kOptionComPort},
         false,
         "the server at 127.0.0.1:2217 refuses the COM port option (RFC 2217)"},
        {"binary refused",
         {kIac, kDo, kOptionComPort, kIac, kWont, kOptionBinary},
         false,
         "the server at 127.0.0.1:2217 refuses binary transmission"},
        {"banner, then close",
         {'P', 'o', 'r', 't', ' ', 'i', 'n', ' ', 'u', 's', 'e', '\r', '\n'},
         true,
         "the server at 127.0.0.1:2217 closed the connection (it sent \"Port in use\")"},
        {"silence",
         {},
         false,
         "the server at 127.0.0.1:2217 did not finish the telnet negotiation within the open's "
         "5000 ms"},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.transport->onSend = nullptr;
        if (!c.serverSays.empty()) {
            f.transport->incoming.push_back(c.serverSays);
        }
        f.transport->closed = c.closes;
        EXPECT_FALSE(f.session->Open()) << c.what;
        EXPECT_EQ(f.session->FailureReason(), c.reason) << c.what;
    }
}

// A busy server writes why and closes; our first bytes may meet the reset before we read.
TEST(NetworkSession, AServerThatGoesBeforeTakingOurBytesIsQuotedAllTheSame) {
    Fixture f;
    f.transport->onSend = nullptr;
    f.transport->sendsFail = true;
    f.transport->closed = true;
    const std::string banner = "Port already in use\r\n";
    f.transport->incoming.emplace_back(banner.begin(), banner.end());
    EXPECT_FALSE(f.session->Open());
    EXPECT_EQ(
        f.session->FailureReason(),
        "the server at 127.0.0.1:2217 closed the connection (it sent \"Port already in use\")");
}

TEST(NetworkSession, AnInputPurgeDropsWhatCameBeforeItsAcknowledgement) {
    Fixture f;
    ASSERT_TRUE(f.session->Open());
    f.transport->incoming.push_back({'o', 'l', 'd'});
    f.model.beforePurgeAck = {'s', 't', 'a', 'l', 'e'};
    ASSERT_TRUE(f.session->Purge(sys::kPurgeInput));
    f.transport->incoming.push_back({'n', 'e', 'w'});
    std::uint8_t buffer[16];
    ASSERT_EQ(f.session->Read(buffer, sizeof buffer), 3u);
    EXPECT_EQ(Bytes(buffer, buffer + 3), (Bytes{'n', 'e', 'w'}));
}

Bytes Joined(std::initializer_list<Bytes> parts) {
    Bytes joined;
    for (const Bytes& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

// The transmit purge (2) goes out before the receive purge (1); only the latter's
// acknowledgement, found by its value wherever it comes among the data, ends the stale bytes.
TEST(NetworkSession, TheReceivePurgeDropsExactlyTheBytesBeforeItsOwnAcknowledgement) {
    const Bytes stale = {'s', 't', 'a', 'l', 'e'};
    const Bytes fresh = {'n', 'e', 'w'};
    const Bytes ackTransmit = Reply(com::kPurgeData, {com::kPurgeTransmit});
    const Bytes ackReceive = Reply(com::kPurgeData, {com::kPurgeReceive});
    struct Case {
        const char* what;
        std::vector<Bytes> pieces; // as the transport hands them over, during the purges
        Bytes read;                // what the read after the purges gets
    };
    const Case cases[] = {
        {"transmit ack, stale, receive ack, fresh: one piece",
         {Joined({stale, ackTransmit, stale, ackReceive, fresh})},
         fresh},
        {"the same, each on its own", {ackTransmit, stale, ackReceive, fresh}, fresh},
        {"receive ack first", {Joined({stale, ackReceive, fresh, ackTransmit})}, fresh},
        {"receive purge acknowledged with the transmit value",
         {Joined({ackTransmit, stale, Reply(com::kPurgeData, {com::kPurgeTransmit}), stale})},
         {}},
        {"receive purge acknowledged without a value",
         {Joined({stale, Reply(com::kPurgeData, {}), stale})},
         {}},
    };
    for (const Case& c : cases) {
        Fixture f;
        ASSERT_TRUE(f.session->Open());
        f.transport->onSend = nullptr;
        f.transport->incoming.assign(c.pieces.begin(), c.pieces.end());
        ASSERT_TRUE(f.session->Purge(sys::kPurgeOutput)) << c.what;
        ASSERT_TRUE(f.session->Purge(sys::kPurgeInput)) << c.what;
        std::uint8_t buffer[32];
        const std::uint32_t count = f.session->Read(buffer, sizeof buffer);
        EXPECT_EQ(Bytes(buffer, buffer + count), c.read) << c.what;
    }
}

TEST(NetworkSession, LineSettingAcknowledgementsInAnyOrderAndOfTheWrongWidth) {
    struct Case {
        const char* what;
        std::function<Bytes(const ClientCommand&)> answer; // empty: none for this command
        const char* failure;                               // nullptr: the settings hold
    };
    const auto echo = [](const ClientCommand& c) { return Reply(c.command, c.value); };
    const Case cases[] = {
        {"as asked", echo, nullptr},
        {"baud rate in 2 bytes",
         [&](const ClientCommand& c) {
             return c.command == com::kSetBaudRate ? Reply(c.command, {0x25, 0x80}) : echo(c);
         },
         "the server at 127.0.0.1:2217 acknowledged the baud rate with 2 bytes, not 4"},
        {"data size in 1 byte of 2",
         [&](const ClientCommand& c) {
             return c.command == com::kSetDataSize ? Reply(c.command, {8, 8}) : echo(c);
         },
         "the server at 127.0.0.1:2217 acknowledged the data size with 2 bytes, not 1"},
        {"parity set otherwise",
         [&](const ClientCommand& c) {
             return c.command == com::kSetParity ? Reply(c.command, {com::kParityOdd}) : echo(c);
         },
         "the server at 127.0.0.1:2217 set the parity to 2, not 3"},
    };
    for (const Case& c : cases) {
        for (const bool reversed : {false, true}) {
            Fixture f;
            ASSERT_TRUE(f.session->Open());
            f.transport->onSend = [&](const Bytes& wire) {
                std::vector<Bytes> answers;
                for (const ClientCommand& command : CommandsIn(wire)) {
                    if (command.command != com::kSetControl) {
                        answers.push_back(c.answer(command));
                    }
                }
                if (reversed) {
                    std::reverse(answers.begin(), answers.end());
                }
                f.transport->incoming.insert(f.transport->incoming.end(), answers.begin(),
                                             answers.end());
            };
            const bool applied = f.session->ApplyLineSettings(Settings(9600));
            EXPECT_EQ(applied, c.failure == nullptr) << c.what << (reversed ? ", reversed" : "");
            if (c.failure != nullptr) {
                EXPECT_EQ(f.session->FailureReason(), c.failure) << c.what;
            }
        }
    }
}

TEST(NetworkSession, AHangUpEndsTheReadWithWhatCameAndLaterCallsAtOnce) {
    for (NetworkKind kind : {NetworkKind::kRfc2217, NetworkKind::kSocket}) {
        Fixture f(kind);
        f.transport->onSend = nullptr;
        f.transport->closed = true;
        f.transport->incoming.push_back({'a', kIac, kIac, 'b'});
        f.session->SetTimeouts({0, 0, 0, 0, 0}); // no limit: only the hang-up ends it
        std::uint8_t buffer[8];
        const std::uint32_t count = f.session->Read(buffer, sizeof buffer);
        const Bytes expected =
            kind == NetworkKind::kRfc2217 ? Bytes{'a', kIac, 'b'} : Bytes{'a', kIac, kIac, 'b'};
        EXPECT_EQ(Bytes(buffer, buffer + count), expected);
        EXPECT_EQ(f.session->Read(buffer, sizeof buffer), 0u);
        EXPECT_FALSE(f.session->Write(buffer, 1).ok);
    }
}

TEST(NetworkSession, AWriteCountsTheDataBytesWhoseWireFormWentOut) {
    Fixture f;
    f.transport->onSend = nullptr;
    const Bytes data = {'a', kIac, 'b', kIac};
    f.transport->sendLimit = 3; // 'a', IAC IAC
    NetworkWriteOutcome outcome = f.session->Write(data.data(), 4);
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(outcome.count, 2u);
    f.transport->sendLimit = 2; // 'a', half of the doubled IAC
    outcome = f.session->Write(data.data(), 4);
    EXPECT_EQ(outcome.count, 1u);
    f.transport->sendLimit = SIZE_MAX;
    outcome = f.session->Write(data.data(), 4);
    EXPECT_EQ(outcome.count, 4u);
    EXPECT_EQ(f.transport->sent.back(), (Bytes{'a', kIac, kIac, 'b', kIac, kIac}));
}

} // namespace
