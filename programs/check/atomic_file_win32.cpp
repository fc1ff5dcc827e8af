#include "atomic_file.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <share.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

constexpr int kMoveAttempts = 100;
constexpr DWORD kMovePauseMs = 10;

bool IsSharingConflict(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
}

std::wstring Wide(const std::string& utf8) {
    const int length =
        utf8.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(utf8.size());
    const int needed = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(needed > 0 ? needed : 0), L'\0');
    if (needed > 0) {
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), needed);
    }
    return wide;
}

// A name no other run of this or another process picks at the same time.
std::wstring TemporaryPath(const std::string& directory, const std::string& name) {
    static std::atomic<unsigned> counter{0};
    return Wide(directory + "/." + name + "." + std::to_string(_getpid()) + "-" +
                std::to_string(counter++));
}

// A temporary file of the C runtime, removed unless it was moved into place.
class TemporaryFile {
  public:
    explicit TemporaryFile(std::wstring path) : m_path(std::move(path)) {
        m_made = _wsopen_s(&m_fd, m_path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                           _SH_DENYRW, _S_IREAD | _S_IWRITE) == 0;
    }
    ~TemporaryFile() {
        if (m_fd >= 0) {
            _close(m_fd);
        }
        if (m_made && !m_moved) {
            _wunlink(m_path.c_str());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool Made() const { return m_made; }
    int Fd() const { return m_fd; }

    bool Close() {
        const int fd = m_fd;
        m_fd = -1;
        return _close(fd) == 0;
    }

    // A reader that holds the old file open keeps Windows from replacing it; readers let go
    // within moments, so the move is tried again for a while before it counts as failed.
    bool MoveTo(const std::wstring& path) {
        for (int attempt = 1;; ++attempt) {
            m_moved = MoveFileExW(m_path.c_str(), path.c_str(),
                                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
            if (m_moved || attempt == kMoveAttempts || !IsSharingConflict(GetLastError())) {
                return m_moved;
            }
            Sleep(kMovePauseMs);
        }
    }

  private:
    std::wstring m_path;
    int m_fd = -1;
    bool m_made = false;
    bool m_moved = false;
};

bool WriteAll(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const unsigned chunk = contents.size() > static_cast<std::size_t>(INT_MAX)
                                   ? INT_MAX
                                   : static_cast<unsigned>(contents.size());
        const int written = _write(fd, contents.data(), chunk);
        if (written <= 0) {
            return false;
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool Fail(const std::string& what, const std::string& path, const std::string& reason,
          std::string& error) {
    error = "cannot " + what + " " + path + ": " + reason;
    return false;
}

} // namespace

bool ReplaceFileAtomically(const std::string& directory, const std::string& name,
                           std::string_view contents, std::string& error) {
    const std::string path = directory + "/" + name;
    TemporaryFile temporary(TemporaryPath(directory, name));
    if (!temporary.Made()) {
        return Fail("make a temporary file for", path, std::strerror(errno), error);
    }
    if (!WriteAll(temporary.Fd(), contents) || _commit(temporary.Fd()) != 0 || !temporary.Close()) {
        return Fail("write", path, std::strerror(errno), error);
    }
    if (!temporary.MoveTo(Wide(path))) {
        return Fail("rename a temporary file to", path,
                    "system error " + std::to_string(GetLastError()), error);
    }
    return true;
}

// Windows takes either slash, and a drive's colon ends a folder too ("C:trace.txt").
PathParts SplitPath(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\:");
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? path.substr(0, 1) : path.substr(0, slash), path.substr(slash + 1)};
}
