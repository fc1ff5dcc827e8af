#include "platform/shared/ports_file_parser.h"

#include "platform/shared/network_address.h"
#include "platform/shared/port_number.h"

#include <unordered_map>

namespace platform_shared {
namespace {

constexpr std::string_view kBlanks = " \t\r\f\v";

std::string_view Trimmed(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// A '#' opens a comment at the start of the line or after a blank; inside a word it is text.
std::string_view WithoutComment(std::string_view text) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '#' && (at == 0 || kBlanks.find(text[at - 1]) != std::string_view::npos)) {
            return text.substr(0, at);
        }
    }
    return text;
}

// Each byte one unit: any byte outside ASCII then fits no port name, as it should.
std::uint32_t PortNumberOfText(std::string_view name) {
    const std::u16string units(name.begin(), name.end());
    return platform_shared::PortNumberOf(units.c_str());
}

class LineReader {
  public:
    explicit LineReader(PortsFileContent& content) : m_content(content) {}

    void Take(std::string_view text, int line) {
        const std::string_view words = Trimmed(WithoutComment(text));
        if (words.empty()) {
            return;
        }
        const std::size_t colon = words.find(':');
        const std::uint32_t port =
            colon == std::string_view::npos ? 0 : PortNumberOfText(words.substr(0, colon + 1));
        if (words.find('\0') != std::string_view::npos) {
            if (port != 0) {
                PortFault(port, line, "contains a zero byte");
            } else {
                Fault(line, "contains a zero byte");
            }
            return;
        }
        if (port == 0) {
            Fault(line, "does not start with a port name such as COM5:");
            return;
        }
        TakePath(port, std::string(words.substr(0, colon + 1)), Trimmed(words.substr(colon + 1)),
                 line);
    }

  private:
    void TakePath(std::uint32_t port, const std::string& name, std::string_view path, int line) {
        if (const auto earlier = m_firstLineOfPort.find(port); earlier != m_firstLineOfPort.end()) {
            Fault(line, name + " is already " + (earlier->second.mapped ? "mapped" : "named") +
                            " on line " + std::to_string(earlier->second.line));
            return;
        }
        const std::string_view firstWord = path.substr(0, path.find_first_of(kBlanks));
        if (path.empty()) {
            PortFault(port, line, "gives no device path after " + name);
        } else if (platform_shared::LooksLikeUrl(firstWord)) {
            TakeUrl(port, path, line);
        } else if (path.front() != '/') {
            PortFault(port, line, "gives a device path that does not start with /");
        } else if (firstWord.size() != path.size()) {
            PortFault(port, line, "gives more than one device path");
        } else {
            TakeEntry(port, path, line);
        }
    }

    // A serial device server's line, taken only in a form the open can use.
    void TakeUrl(std::uint32_t port, std::string_view url, int line) {
        if (url.find_first_of(kBlanks) != std::string_view::npos) {
            PortFault(port, line,
                      "gives a URL with a blank in it (\"" + std::string(url) +
                          "\"): rfc2217://HOST:PORT and socket://HOST:PORT have none");
            return;
        }
        const platform_shared::NetworkAddressParse parse =
            platform_shared::ParseNetworkAddress(url);
        if (!parse.error.empty()) {
            PortFault(port, line, parse.error);
        } else {
            TakeEntry(port, url, line);
        }
    }

    void TakeEntry(std::uint32_t port, std::string_view path, int line) {
        m_firstLineOfPort.emplace(port, FirstLine{line, true});
        m_content.entries.push_back({port, std::string(path), line});
    }

    // A line that names a port it cannot lead anywhere: the port stays named by it.
    void PortFault(std::uint32_t port, int line, std::string message) {
        m_firstLineOfPort.emplace(port, FirstLine{line, false});
        m_content.faults.push_back({line, std::move(message), port});
    }

    void Fault(int line, std::string message) {
        m_content.faults.push_back({line, std::move(message)});
    }

    struct FirstLine {
        int line = 0;
        bool mapped = false; // false: skipped
    };

    PortsFileContent& m_content;
    std::unordered_map<std::uint32_t, FirstLine> m_firstLineOfPort;
};

} // namespace

PortsFileContent ParsePortsFile(std::string_view text) {
    PortsFileContent content;
    LineReader reader(content);
    int line = 1;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        reader.Take(text.substr(0, end), line++);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return content;
}

std::string SkippedLineRefusal(const std::string& place, const PortsFileFault& fault) {
    return place + ": " + fault.message + "; COM" + std::to_string(fault.port) +
           ": opens nothing until that line is put right";
}

} // namespace platform_shared
