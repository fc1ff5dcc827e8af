// The network line's telnet layer against whatever a server may send.
//
// The decoder: wherever the stream is cut, it decodes to the same data, answers and replies;
// neither data nor answers outgrow the input, and every reply stays within the
// subnegotiation bound.
// The session: a server speaking the input, cut in pieces, through open, line settings, purge,
// read and write: every call returns, a read never returns more than asked and the bytes kept
// stay within their bound.

#include "fuzz_check.h"
#include "platform/shared/network_session.h"
#include "platform/shared/telnet_codec.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace platform_shared;
using Bytes = std::vector<std::uint8_t>;

telnet::DecodeOutput Decode(const std::uint8_t* data, std::size_t size, std::size_t cut) {
    telnet::TelnetCodec codec;
    codec.OpeningRequests();
    telnet::DecodeOutput output;
    codec.Decode(data, cut, output);
    codec.Decode(data + cut, size - cut, output);
    return output;
}

void CheckDecoder(const std::uint8_t* data, std::size_t size) {
    const telnet::DecodeOutput whole = Decode(data, size, 0);
    FUZZ_CHECK(whole.data.size() <= size);
    // Each answer is three bytes and answers a command of three.
    FUZZ_CHECK(whole.answers.size() <= size);
    for (const telnet::ComPortReply& reply : whole.replies) {
        FUZZ_CHECK(reply.value.size() < telnet::kMaxSubnegotiation);
    }
    const std::size_t cut = size == 0 ? 0 : data[0] % size;
    const telnet::DecodeOutput split = Decode(data, size, cut);
    FUZZ_CHECK(split.data == whole.data);
    FUZZ_CHECK(split.answers == whole.answers);
    FUZZ_CHECK(split.replies.size() == whole.replies.size());
}

// The input as the server's side of the connection, in pieces whose sizes the input picks.
class InputTransport : public NetworkTransport {
  public:
    InputTransport(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    Result Send(const std::uint8_t*, std::size_t length, const Deadline&) override {
        return {Status::kOk, length};
    }
    Result Receive(std::uint8_t* buffer, std::size_t capacity, const Deadline&) override {
        if (m_at == m_size) {
            return {m_closeAtEnd ? Status::kClosed : Status::kTimedOut, 0};
        }
        const std::size_t piece =
            std::min({capacity, m_size - m_at, static_cast<std::size_t>(m_data[m_at] % 64 + 1)});
        std::copy_n(m_data + m_at, piece, buffer);
        m_at += piece;
        return {Status::kOk, piece};
    }
    std::string FailureText() const override { return "reset"; }
    std::string ReachedEndpoint() const override { return "127.0.0.1:2217"; }

    bool m_closeAtEnd = false;

  private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

void CheckSession(const std::uint8_t* data, std::size_t size) {
    auto owned = std::make_unique<InputTransport>(data, size);
    owned->m_closeAtEnd = size > 0 && (data[size - 1] & 1) != 0;
    NetworkSession session({NetworkKind::kRfc2217, "fuzz", 1, "rfc2217://fuzz:1"}, std::move(owned),
                           Deadline::AfterMs(kOpenLimitMs));
    session.SetTimeouts({0, 0, 1, 0, 1});
    if (session.Open()) {
        sys::LineSettings settings = session.LineSettings();
        session.ApplyLineSettings(settings);
        session.Purge(sys::kPurgeInput | sys::kPurgeOutput);
    }
    std::uint8_t buffer[512];
    for (std::uint32_t length : {0u, 1u, 78u, 360u, 512u}) {
        FUZZ_CHECK(session.Read(buffer, length) <= length);
        FUZZ_CHECK(session.PendingInput() <= kMaxPendingInput);
    }
    const Bytes command(14, telnet::kIac);
    FUZZ_CHECK(session.Write(command.data(), 14).count <= 14);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CheckDecoder(data, size);
    CheckSession(data, size);
    return 0;
}
