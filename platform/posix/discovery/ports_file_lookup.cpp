#include "platform/posix/discovery/ports_file_lookup.h"

#include "platform/posix/common/failure_reason.h"
#include "platform/posix/common/stderr_note.h"
#include "platform/posix/common/unique_fd.h"
#include "platform/posix/discovery/trusted_path.h"
#include "platform/shared/ports_file_parser.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace posix_platform {
namespace {

using platform_shared::ParsePortsFile;
using platform_shared::PortsFileContent;
using platform_shared::PortsFileEntry;
using platform_shared::PortsFileFault;

constexpr char kSystemFile[] = "/etc/tarrowin/ports.conf";
constexpr char kFileInConfigHome[] = "/tarrowin/ports.conf";
// A ports file holds a few lines; anything this large is not one.
constexpr off_t kLargestFile = off_t{64} * 1024;

std::optional<std::string> ConfigHome() {
    // Relative values are to be ignored, as the base directory rules say.
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    if (configHome != nullptr && configHome[0] == '/') {
        return std::string(configHome);
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.config";
    }
    return std::nullopt;
}

// Why an opened file may not say where ports lead; empty when it may. Its path is resolved
// to be judged, and must still lead to the file that was opened.
std::string Distrust(const std::string& path, const struct stat& opened) {
    char resolved[PATH_MAX];
    struct stat status {};
    if (::realpath(path.c_str(), resolved) == nullptr || ::lstat(resolved, &status) != 0 ||
        status.st_dev != opened.st_dev || status.st_ino != opened.st_ino) {
        return "replaced while being read";
    }
    return DistrustReason(resolved, opened);
}

// The text of a file, or none: missing silently, otherwise with a note why.
std::optional<std::string> FileText(const std::string& path) {
    // Non-blocking, so that a FIFO planted in its place cannot stall the open.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.Valid()) {
        if (errno != ENOENT && errno != ENOTDIR) {
            NoteOnce(path + ": cannot be read: " + ErrorText(errno) + "; ignored");
        }
        return std::nullopt;
    }
    struct stat status {};
    if (::fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        status.st_size > kLargestFile) {
        NoteOnce(path + ": not a ports file (a regular file of at most 64 KiB); ignored");
        return std::nullopt;
    }
    if (const std::string distrust = Distrust(path, status); !distrust.empty()) {
        NoteOnce(path + ": not trusted: " + distrust + "; ignored");
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t filled = 0;
    while (filled < text.size()) {
        const ssize_t length = ::read(fd.Get(), text.data() + filled, text.size() - filled);
        if (length <= 0) {
            break;
        }
        filled += static_cast<std::size_t>(length);
    }
    text.resize(filled);
    return text;
}

bool Maps(const std::vector<MappedPort>& mapped, std::uint32_t port) {
    return std::any_of(mapped.begin(), mapped.end(),
                       [port](const MappedPort& m) { return m.port == port; });
}

} // namespace

std::vector<std::string> PortsFilePaths() {
    std::vector<std::string> paths;
    if (const std::optional<std::string> configHome = ConfigHome()) {
        paths.push_back(*configHome + kFileInConfigHome);
    }
    paths.push_back(kSystemFile);
    return paths;
}

std::vector<MappedPort> ReadPortsFiles(const std::vector<std::string>& files) {
    std::vector<MappedPort> mapped;
    for (const std::string& file : files) {
        const std::optional<std::string> text = FileText(file);
        if (!text) {
            continue;
        }
        const PortsFileContent content = ParsePortsFile(*text);
        std::vector<MappedPort> named;
        for (const PortsFileFault& fault : content.faults) {
            const std::string place = file + ":" + std::to_string(fault.line);
            NoteOnce(place + ": " + fault.message + "; line skipped");
            if (fault.port != 0) {
                named.push_back({fault.port,
                                 {},
                                 file,
                                 fault.line,
                                 platform_shared::SkippedLineRefusal(place, fault)});
            }
        }
        for (const PortsFileEntry& entry : content.entries) {
            named.push_back({entry.port, entry.path, file, entry.line, {}});
        }
        // The first line that names a port is its line.
        std::stable_sort(named.begin(), named.end(),
                         [](const MappedPort& a, const MappedPort& b) { return a.line < b.line; });
        for (MappedPort& port : named) {
            if (!Maps(mapped, port.port)) {
                mapped.push_back(std::move(port));
            }
        }
    }
    return mapped;
}

} // namespace posix_platform
