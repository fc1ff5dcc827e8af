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
        if (words.find('\0') != std::string_view::npos) {
            Fault(line, "contains a zero byte");
            return;
        }
        const std::size_t colon = words.find(':');
        const std::uint32_t port =
            colon == std::string_view::npos ? 0 : PortNumberOfText(words.substr(0, colon + 1));
        if (port == 0) {
            Fault(line, "does not start with a port name such as COM5:");
            return;
        }
        TakePath(port, std::string(words.substr(0, colon + 1)), Trimmed(words.substr(colon + 1)),
                 line);
    }

  private:
    void TakePath(std::uint32_t port, const std::string& name, std::string_view path, int line) {
        if (path.empty()) {
            Fault(line, "gives no device path after " + name);
        } else if (platform_shared::LooksLikeUrl(path)) {
            TakeUrl(port, name, path, line);
        } else if (path.front() != '/') {
            Fault(line, "gives a device path that does not start with /");
        } else if (path.find_first_of(kBlanks) != std::string_view::npos) {
            Fault(line, "gives more than one device path");
        } else {
            TakeEntry(port, name, path, line);
        }
    }

    // A serial device server's line, taken only in a form the open can use.
    void TakeUrl(std::uint32_t port, const std::string& name, std::string_view url, int line) {
        if (url.find_first_of(kBlanks) != std::string_view::npos) {
            Fault(line, "\"" + std::string(url) + "\" is no network port: it holds a blank");
            return;
        }
        const platform_shared::NetworkAddressParse parse =
            platform_shared::ParseNetworkAddress(url);
        if (!parse.error.empty()) {
            Fault(line, parse.error);
        } else {
            TakeEntry(port, name, url, line);
        }
    }

    void TakeEntry(std::uint32_t port, const std::string& name, std::string_view path, int line) {
        if (const auto earlier = m_lineOfPort.find(port); earlier != m_lineOfPort.end()) {
            Fault(line, name + " is already mapped on line " + std::to_string(earlier->second));
        } else {
            m_lineOfPort.emplace(port, line);
            m_content.entries.push_back({port, std::string(path), line});
        }
    }

    void Fault(int line, std::string message) {
        m_content.faults.push_back({line, std::move(message)});
    }

    PortsFileContent& m_content;
    std::unordered_map<std::uint32_t, int> m_lineOfPort;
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

} // namespace platform_shared
