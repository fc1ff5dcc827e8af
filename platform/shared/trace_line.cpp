#include "platform/shared/trace_line.h"

#include "platform/system.h"

#include <cstdio>

namespace platform_shared {
namespace {

using std::chrono::microseconds;

constexpr char kDigits[] = "0123456789abcdef";

std::string Hex(const std::uint8_t* bytes, std::uint32_t count) {
    std::string hex;
    hex.reserve(std::size_t{count} * 2);
    for (std::uint32_t i = 0; i < count; ++i) {
        hex.push_back(kDigits[bytes[i] >> 4]);
        hex.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return hex;
}

// Quoted, printable ASCII as it is and the rest escaped, so that a field never holds a tab or
// a line end.
std::string Text(const std::uint8_t* bytes, std::uint32_t count) {
    std::string text = "\"";
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t byte = bytes[i];
        if (byte == '\r') {
            text += "\\r";
        } else if (byte == '\n') {
            text += "\\n";
        } else if (byte == '"' || byte == '\\') {
            text += {'\\', static_cast<char>(byte)};
        } else if (byte >= 0x20 && byte < 0x7F) {
            text.push_back(static_cast<char>(byte));
        } else {
            text += {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 0x0F]};
        }
    }
    return text + "\"";
}

std::string Bytes(const std::uint8_t* bytes, std::uint32_t count) {
    return "hex=" + Hex(bytes, count) + "\ttext=" + Text(bytes, count);
}

// Milliseconds with their microseconds: "12.345".
std::string Milliseconds(microseconds span) {
    const long long us = span.count();
    char text[48];
    static_cast<void>(std::snprintf(text, sizeof text, "%lld.%03lld", us / 1000, us % 1000));
    return text;
}

// The UTC time as 2027-01-02T23:40:01.123456Z, by the civil calendar's arithmetic (the C
// library's gmtime shares one buffer among threads).
std::string UtcNow() {
    const auto now = std::chrono::time_point_cast<microseconds>(std::chrono::system_clock::now());
    const long long us = now.time_since_epoch().count();
    long long days = us / 86400000000LL;
    const long long inDay = us % 86400000000LL;
    days += 719468;
    const long long era = days / 146097;
    const long long dayOfEra = days - era * 146097;
    const long long yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const long long dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const long long monthIndex = (5 * dayOfYear + 2) / 153;
    const long long day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const long long month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const long long year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[160]; // room for any value the compiler cannot bound
    static_cast<void>(std::snprintf(
        text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%06lldZ", year, month, day,
        inDay / 3600000000LL, inDay / 60000000LL % 60, inDay / 1000000LL % 60, inDay % 1000000LL));
    return text;
}

std::string Settings(const sys::LineSettings& s) {
    const auto rts = (s.flags & sys::line::kRtsControlMask) >> sys::line::kRtsControlShift;
    const auto dtr = (s.flags & sys::line::kDtrControlMask) >> sys::line::kDtrControlShift;
    return "baud=" + std::to_string(s.baudRate) + "\tdata=" + std::to_string(s.byteSize) +
           "\tparity=" + std::to_string(s.parity) + "\tstop=" + std::to_string(s.stopBits) +
           "\tcts=" + std::to_string((s.flags & sys::line::kOutxCtsFlow) != 0 ? 1 : 0) +
           "\tdtr=" + std::to_string(dtr) + "\trts=" + std::to_string(rts);
}

std::string Failure(bool done) {
    return done ? ""
                : "\tfailed=" +
                      Text(reinterpret_cast<const std::uint8_t*>(sys::LastFailureReason().data()),
                           static_cast<std::uint32_t>(sys::LastFailureReason().size()));
}

} // namespace

TraceLine::TraceLine(std::shared_ptr<Line> inner, std::shared_ptr<TraceSink> sink,
                     const Heading& heading)
    : m_inner(std::move(inner)), m_sink(std::move(sink)), m_opened(Clock::now()) {
    m_sink->Write("# trace\t" + heading.program + "\n# port\t" + heading.portName + "\n# device\t" +
                  m_inner->Name() + "\n# test\t" + (heading.test.empty() ? "-" : heading.test) +
                  "\n# start\t" + UtcNow() + "\n");
    Event(m_opened, "open\troute=" + m_inner->Name());
}

std::string TraceLine::Stamp(Clock::time_point at) const {
    return Milliseconds(std::chrono::duration_cast<microseconds>(at - m_opened));
}

void TraceLine::Event(Clock::time_point at, const std::string& what) {
    m_sink->Write(Stamp(at) + "\t" + what + "\n");
}

bool TraceLine::SetQueueSizes(std::uint32_t inputBytes, std::uint32_t outputBytes) {
    return m_inner->SetQueueSizes(inputBytes, outputBytes);
}

bool TraceLine::GetLineSettings(sys::LineSettings& settings) {
    return m_inner->GetLineSettings(settings);
}

// What was asked, and what the line holds after it: a server may acknowledge other values.
bool TraceLine::SetLineSettings(const sys::LineSettings& settings) {
    const bool applied = m_inner->SetLineSettings(settings);
    Event(Clock::now(), "settings\t" + Settings(settings) + Failure(applied));
    sys::LineSettings held{};
    held.length = sizeof(held);
    if (applied && m_inner->GetLineSettings(held)) {
        Event(Clock::now(), "held\t" + Settings(held));
    }
    return applied;
}

bool TraceLine::SetTimeouts(const sys::PortTimeouts& timeouts) {
    const bool set = m_inner->SetTimeouts(timeouts);
    if (set) {
        m_timeouts = timeouts;
    }
    Event(Clock::now(), "timeouts\tinterval=" + std::to_string(timeouts.readInterval) +
                            "\tper-byte=" + std::to_string(timeouts.readTotalPerByte) +
                            "\tconstant=" + std::to_string(timeouts.readTotalConstant) +
                            "\twrite-per-byte=" + std::to_string(timeouts.writeTotalPerByte) +
                            "\twrite-constant=" + std::to_string(timeouts.writeTotalConstant) +
                            Failure(set));
    return set;
}

bool TraceLine::SetEventMask(std::uint32_t mask) {
    return m_inner->SetEventMask(mask);
}

bool TraceLine::Purge(std::uint32_t flags) {
    const bool purged = m_inner->Purge(flags);
    const bool input = (flags & sys::kPurgeInput) != 0;
    const bool output = (flags & sys::kPurgeOutput) != 0;
    Event(Clock::now(), std::string("purge\tqueues=") +
                            (input && output ? "input+output"
                             : input         ? "input"
                             : output        ? "output"
                                             : "none") +
                            Failure(purged));
    return purged;
}

bool TraceLine::ClearErrors(std::uint32_t& errors, sys::QueueStatus& status) {
    return m_inner->ClearErrors(errors, status);
}

void TraceLine::Arrived(const std::uint8_t* bytes, std::uint32_t count) {
    const Clock::time_point at = Clock::now();
    m_pieces.push_back({at, count});
    m_pending +=
        Stamp(at) + "\tchunk\tcount=" + std::to_string(count) + "\t" + Bytes(bytes, count) + "\n";
    if (m_observer != nullptr) {
        m_observer->Arrived(bytes, count);
    }
}

// The events of a read go out when it has ended, so that writing them never delays a byte.
TransferOutcome TraceLine::Read(std::uint8_t* buffer, std::uint32_t length,
                                ArrivalObserver* observer) {
    m_pieces.clear();
    m_pending.clear();
    m_observer = observer;
    const Clock::time_point start = Clock::now();
    TransferOutcome outcome = m_inner->Read(buffer, length, this);
    const Clock::time_point end = Clock::now();
    m_observer = nullptr;
    m_sink->Write(Stamp(start) + "\tread\tlength=" + std::to_string(length) + "\n" + m_pending +
                  Stamp(end) + "\tend\t" + EndOfRead(length, start, end, outcome) + "\n");
    return outcome;
}

// A read ends at the earlier of its total limit and the interval after its last byte, unless
// the count, a hang-up or a termination request ends it first.
std::string TraceLine::EndOfRead(std::uint32_t length, Clock::time_point start,
                                 Clock::time_point end, const TransferOutcome& outcome) const {
    const std::uint64_t totalMs =
        std::uint64_t{m_timeouts.readTotalPerByte} * length + m_timeouts.readTotalConstant;
    std::string rule;
    if (outcome.count == length) {
        rule = "count";
    } else if (!outcome.lost.empty()) {
        rule = "hang-up";
    } else if (sys::TerminationRequest() != 0) {
        rule = "terminated";
    } else if (!outcome.ok) {
        rule = "failed";
    } else if (outcome.count == 0 || m_timeouts.readInterval == 0 ||
               (totalMs != 0 && end - start >= std::chrono::milliseconds(totalMs))) {
        rule = "total";
    } else {
        rule = "interval";
    }
    microseconds longest{0};
    std::uint32_t after = 0;
    std::uint32_t seen = 0;
    for (std::size_t i = 0; i < m_pieces.size(); ++i) {
        if (i > 0) {
            const auto gap =
                std::chrono::duration_cast<microseconds>(m_pieces[i].at - m_pieces[i - 1].at);
            if (gap > longest) {
                longest = gap;
                after = seen;
            }
        }
        seen += m_pieces[i].count;
    }
    std::string summary = "rule=" + rule + "\tbytes=" + std::to_string(outcome.count) +
                          "\tlongest-gap=" + Milliseconds(longest) +
                          "\tafter-byte=" + std::to_string(after);
    if (!outcome.lost.empty()) {
        summary += "\tlost=" + Text(reinterpret_cast<const std::uint8_t*>(outcome.lost.data()),
                                    static_cast<std::uint32_t>(outcome.lost.size()));
    }
    return summary;
}

TransferOutcome TraceLine::Write(const std::uint8_t* data, std::uint32_t length) {
    const Clock::time_point start = Clock::now();
    TransferOutcome outcome = m_inner->Write(data, length);
    const auto took = std::chrono::duration_cast<microseconds>(Clock::now() - start);
    Event(start, "write\tcount=" + std::to_string(outcome.count) +
                     "\tof=" + std::to_string(length) + "\tduration=" + Milliseconds(took) + "\t" +
                     Bytes(data, length) + Failure(outcome.ok));
    return outcome;
}

bool TraceLine::Close() {
    const bool closed = m_inner->Close();
    Event(Clock::now(), "close\tsettings=put-back" + Failure(closed));
    return closed;
}

} // namespace platform_shared
