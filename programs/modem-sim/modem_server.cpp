#include "modem_server.h"

#include "reply_shaping.h"
#include "reply_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

namespace {

using Clock = ReplyWriter::Clock;

// No reply, however misshapen or slow, keeps the simulator busy longer than this.
constexpr auto kLongestReply = std::chrono::seconds(30);
constexpr auto kClientReadSettle = std::chrono::milliseconds(20);
constexpr auto kClientReadBound = std::chrono::seconds(1);
constexpr auto kClientReadPoll = std::chrono::milliseconds(1);

std::string RepeatedPrefix(const std::string& reply, std::size_t count, bool repeat) {
    if (!repeat || reply.empty()) {
        return reply.substr(0, count);
    }
    std::string prefix;
    while (prefix.size() < count) {
        prefix += reply.substr(0, count - prefix.size());
    }
    return prefix;
}

} // namespace

ModemServer::ModemServer(const SimOptions& options, DeviceLink& link, const StopSignals& stop)
    : m_options(options), m_link(link), m_stop(stop) {}

bool ModemServer::Start(std::string& error) {
    if (!m_options.logPath.empty()) {
        m_log.Reset(
            ::open(m_options.logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!m_log.Valid()) {
            error = "cannot open log " + m_options.logPath + ": " + std::strerror(errno);
            return false;
        }
    }
    return OpenTerminal(error);
}

bool ModemServer::OpenTerminal(std::string& error) {
    if (!m_terminal.Open(error)) {
        return false;
    }
    if (m_options.stopOutput && !m_terminal.StopSlaveOutput()) {
        error = "cannot suspend output of " + m_terminal.SlavePath() + ": " + std::strerror(errno);
        return false;
    }
    m_matcher.Reset();
    return m_link.PointAt(m_terminal.SlavePath(), error);
}

bool ModemServer::Serve(std::string& error) {
    while (!m_stop.Arrived()) {
        pollfd watch[2] = {{m_terminal.Master(), POLLIN, 0}, {m_stop.Fd(), POLLIN, 0}};
        if (::poll(watch, 2, -1) < 0 && errno != EINTR) {
            error = std::string("poll: ") + std::strerror(errno);
            return false;
        }
        Next next = Next::kContinue;
        if ((watch[0].revents & POLLIN) != 0) {
            next = ReceiveFromMaster(error);
        } else if ((watch[0].revents & (POLLHUP | POLLERR)) != 0) {
            // Our own slave descriptor is gone; a fresh pair beats spinning on a dead one.
            next = HangUpAndRenew(error);
        }
        if (next == Next::kFail) {
            return false;
        }
    }
    return true;
}

ModemServer::Next ModemServer::ReceiveFromMaster(std::string& error) {
    char bytes[4096];
    const ssize_t count = ::read(m_terminal.Master(), bytes, sizeof(bytes));
    if (count < 0 && errno != EAGAIN && errno != EINTR) {
        return HangUpAndRenew(error); // a master that fails reads would keep poll spinning
    }
    if (count <= 0) {
        return Next::kContinue;
    }
    if (m_log.Valid() && ::write(m_log.Get(), bytes, static_cast<std::size_t>(count)) < 0) {
        error = std::string("cannot write the log: ") + std::strerror(errno);
        return Next::kFail;
    }
    for (ssize_t i = 0; i < count; ++i) {
        const ModemCommand command = m_matcher.Feed(static_cast<std::uint8_t>(bytes[i]));
        if (command == ModemCommand::kNone) {
            continue;
        }
        const Next next = Answer(command, error);
        if (next != Next::kContinue) {
            return next; // the rest of these bytes came through a port that is gone
        }
    }
    return Next::kContinue;
}

ModemServer::Next ModemServer::Answer(ModemCommand command, std::string& error) {
    if (m_options.silent) {
        return Next::kContinue;
    }
    const std::string reply =
        ShapeReply(command == ModemCommand::kLinkCheck ? LinkPatternReply() : m_options.statusReply,
                   m_options.shape);
    if (m_options.delayMs > 0 && m_stop.Wait(static_cast<int>(m_options.delayMs))) {
        return Next::kStop;
    }
    if (m_options.hangupAfterCommand) {
        return HangUpAndRenew(error);
    }
    if (m_options.hangupMidReply) {
        return SendThenHangUp(reply, *m_options.hangupMidReply, error);
    }
    return m_options.flood ? Flood(reply) : SendReply(reply);
}

ModemServer::Next ModemServer::SendReply(const std::string& reply) {
    return SendWhileClientListens(reply, false);
}

ModemServer::Next ModemServer::Flood(const std::string& reply) {
    return reply.empty() ? Next::kContinue : SendWhileClientListens(reply, true);
}

// Without our own slave descriptor the master reports the client's close as a hang-up, so a
// reply that the client no longer wants ends there instead of at the time bound.
ModemServer::Next ModemServer::SendWhileClientListens(const std::string& reply, bool repeat) {
    m_terminal.DetachOwnSlave();
    ReplyWriter writer(m_terminal.Master(), m_stop, m_options.paced, Clock::now() + kLongestReply);
    SendEnd end = writer.Send(reply);
    while (repeat && end == SendEnd::kSent) {
        end = writer.Send(reply);
    }
    m_terminal.ReattachOwnSlave();
    return end == SendEnd::kStopped ? Next::kStop : Next::kContinue;
}

ModemServer::Next ModemServer::SendThenHangUp(const std::string& reply, std::size_t count,
                                              std::string& error) {
    ReplyWriter writer(m_terminal.Master(), m_stop, m_options.paced, Clock::now() + kLongestReply);
    if (writer.Send(RepeatedPrefix(reply, count, m_options.flood)) == SendEnd::kStopped) {
        return Next::kStop;
    }
    AwaitClientRead();
    return HangUpAndRenew(error);
}

// Hanging up while the bytes still sit in the pseudo-terminal would throw them away; wait
// until the client has taken them, so that it sees them and then the hang-up.
void ModemServer::AwaitClientRead() const {
    std::this_thread::sleep_for(kClientReadSettle);
    const auto bound = Clock::now() + kClientReadBound;
    while (m_terminal.PendingForClient() > 0 && Clock::now() < bound && !m_stop.Arrived()) {
        std::this_thread::sleep_for(kClientReadPoll);
    }
}

ModemServer::Next ModemServer::HangUpAndRenew(std::string& error) {
    m_terminal.HangUp();
    return OpenTerminal(error) ? Next::kRenewed : Next::kFail;
}
