#include "platform/win32/discovery/ports_file_lookup.h"

#include "platform/shared/ports_file_parser.h"
#include "platform/win32/common/failure_reason.h"
#include "platform/win32/common/stderr_note.h"
#include "platform/win32/common/text_encoding.h"
#include "platform/win32/common/unique_handle.h"

#include <windows.h>

#include <algorithm>
#include <optional>

namespace win32_platform {
namespace {

using platform_shared::PortsFileContent;
using platform_shared::PortsFileEntry;
using platform_shared::PortsFileFault;

constexpr wchar_t kFileInFolder[] = L"\\tarrowin\\ports.conf";
constexpr char kNoDevicePaths[] =
    "gives a device path; on Windows a line gives rfc2217://HOST:PORT or socket://HOST:PORT";
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
// A ports file holds a few lines; anything this large is not one.
constexpr LONGLONG kLargestFile = LONGLONG{64} * 1024;

// "C:\..." or "\\server\...": a relative folder would depend on the current one.
bool IsAbsolute(const std::wstring& path) {
    const bool drive = path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
    const bool share = path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\';
    return drive || share;
}

std::optional<std::wstring> Variable(const wchar_t* name) {
    wchar_t value[MAX_PATH];
    const DWORD length = ::GetEnvironmentVariableW(name, value, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return std::nullopt;
    }
    std::wstring folder(value, length);
    return IsAbsolute(folder) ? std::optional<std::wstring>(folder) : std::nullopt;
}

bool IsMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_NAME;
}

// The text of a file, or none: missing silently, otherwise with a note why.
std::optional<std::string> FileText(const std::wstring& path, const std::string& shown) {
    const UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.Valid()) {
        const DWORD error = ::GetLastError();
        if (!IsMissing(error)) {
            NoteOnce(shown + ": cannot be read: " + ErrorText(error) + "; ignored");
        }
        return std::nullopt;
    }
    LARGE_INTEGER size{};
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK || !::GetFileSizeEx(file.Get(), &size) ||
        size.QuadPart > kLargestFile) {
        NoteOnce(shown + ": not a ports file (a regular file of at most 64 KiB); ignored");
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(size.QuadPart), '\0');
    std::size_t filled = 0;
    while (filled < text.size()) {
        DWORD length = 0;
        if (!::ReadFile(file.Get(), text.data() + filled, static_cast<DWORD>(text.size() - filled),
                        &length, nullptr) ||
            length == 0) {
            break;
        }
        filled += length;
    }
    text.resize(filled);
    // Notepad writes UTF-8 with a byte order mark before the first line.
    if (text.compare(0, sizeof(kByteOrderMark) - 1, kByteOrderMark) == 0) {
        text.erase(0, sizeof(kByteOrderMark) - 1);
    }
    return text;
}

bool Maps(const std::vector<MappedPort>& mapped, std::uint32_t port) {
    return std::any_of(mapped.begin(), mapped.end(),
                       [port](const MappedPort& m) { return m.port == port; });
}

} // namespace

std::vector<std::wstring> PortsFilePaths() {
    std::vector<std::wstring> paths;
    for (const wchar_t* variable : {L"APPDATA", L"ProgramData"}) {
        if (const std::optional<std::wstring> folder = Variable(variable)) {
            paths.push_back(*folder + kFileInFolder);
        }
    }
    return paths;
}

std::vector<MappedPort> ReadPortsFiles(const std::vector<std::wstring>& files) {
    std::vector<MappedPort> mapped;
    for (const std::wstring& file : files) {
        const std::string shown = Utf8OfWide(file);
        const std::optional<std::string> text = FileText(file, shown);
        if (!text) {
            continue;
        }
        PortsFileContent content = platform_shared::ParsePortsFile(*text);
        // The parser names a port on its first line alone, so within a file none is named
        // twice here.
        std::vector<MappedPort> named;
        for (const PortsFileEntry& entry : content.entries) {
            if (platform_shared::LooksLikeUrl(entry.path)) {
                named.push_back({entry.port,
                                 platform_shared::ParseNetworkAddress(entry.path).address,
                                 shown,
                                 entry.line,
                                 {}});
            } else {
                content.faults.push_back({entry.line, kNoDevicePaths, entry.port});
            }
        }
        std::stable_sort(
            content.faults.begin(), content.faults.end(),
            [](const PortsFileFault& a, const PortsFileFault& b) { return a.line < b.line; });
        for (const PortsFileFault& fault : content.faults) {
            const std::string place = shown + ":" + std::to_string(fault.line);
            NoteOnce(place + ": " + fault.message + "; line skipped");
            if (fault.port != 0) {
                named.push_back({fault.port,
                                 {},
                                 shown,
                                 fault.line,
                                 platform_shared::SkippedLineRefusal(place, fault)});
            }
        }
        for (MappedPort& port : named) {
            if (!Maps(mapped, port.port)) {
                mapped.push_back(std::move(port));
            }
        }
    }
    return mapped;
}

} // namespace win32_platform
