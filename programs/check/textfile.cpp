#include "textfile.h"

#include "atomic_file.h"
#include "metrics_report.h"
#include "utf8.h"

namespace {

// The longest file name of the file systems a textfile collector reads (ext4, xfs, NTFS).
constexpr std::size_t kLongestFileName = 255;
// The temporary file beside it: "." + name + ".XXXXXX".
constexpr std::size_t kTemporaryExtra = 8;

bool KeptAsIs(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           (byte >= '0' && byte <= '9') || byte == '-';
}

} // namespace

std::string TextfileName(std::string_view portName, CheckTest test) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string name = "tarrowin_";
    for (const char c : portName) {
        const auto byte = static_cast<unsigned char>(c);
        if (KeptAsIs(byte)) {
            name.push_back(c);
        } else {
            name.push_back('_');
            name.push_back(kHex[byte >> 4]);
            name.push_back(kHex[byte & 0x0F]);
        }
    }
    return name + (test == CheckTest::kLink ? "_link.prom" : "_status.prom");
}

bool TextfileNameFits(const CheckReport& report) {
    return TextfileName(EncodeUtf8(report.portName), report.test).size() + kTemporaryExtra <=
           kLongestFileName;
}

bool WriteTextfile(const std::string& directory, const CheckReport& report, std::string& error) {
    return ReplaceFileAtomically(directory, TextfileName(EncodeUtf8(report.portName), report.test),
                                 ReportPrometheusText(report), error);
}
