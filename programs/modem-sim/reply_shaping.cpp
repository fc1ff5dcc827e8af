#include "reply_shaping.h"

#include <bitset>

namespace {

constexpr int kPatternLines = 20;

std::string WithCrlf(const std::string& reply) {
    std::string out;
    out.reserve(reply.size() * 2);
    for (const char c : reply) {
        if (c == '\n') {
            out.push_back('\r');
        }
        out.push_back(c);
    }
    return out;
}

// CR LF first, as a modem that adds a line end would, then letters that are easy to tell apart.
std::string ExtraBytes(std::size_t count) {
    std::string extra = std::string("\r\n").substr(0, count);
    while (extra.size() < count) {
        extra.push_back(static_cast<char>('a' + (extra.size() - 2) % 26));
    }
    return extra;
}

} // namespace

std::string LinkPatternReply() {
    std::string pattern;
    for (int line = 0; line < kPatternLines; ++line) {
        pattern += std::bitset<16>(static_cast<unsigned long>(line)).to_string();
        pattern += "x\n";
    }
    return pattern;
}

std::string ShapeReply(std::string reply, const ReplyShape& shape) {
    if (shape.crlf) {
        reply = WithCrlf(reply);
    }
    reply += ExtraBytes(shape.extra);
    if (shape.truncate && *shape.truncate < reply.size()) {
        reply.resize(*shape.truncate);
    }
    if (shape.zeroAt && *shape.zeroAt < reply.size()) {
        reply[*shape.zeroAt] = '\0';
    }
    return reply;
}
