#include "atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// The file that readers of the folder may see: node_exporter needs to read it.
constexpr mode_t kPublishedMode = 0644;

class Descriptor {
  public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int Get() const { return m_fd; }

    // A close can report a failed write-back, so it is a result of its own.
    bool Close() {
        const int fd = m_fd;
        m_fd = -1;
        return close(fd) == 0;
    }

  private:
    int m_fd;
};

// A temporary file made from a mkstemp pattern, removed unless it was renamed into place.
class TemporaryFile {
  public:
    explicit TemporaryFile(std::string pattern)
        : m_path(pattern.begin(), pattern.end()), m_fd(Make(m_path)), m_made(m_fd.Get() >= 0) {}
    ~TemporaryFile() {
        if (m_made && !m_renamed) {
            unlink(m_path.data());
        }
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool Made() const { return m_made; }
    int Fd() const { return m_fd.Get(); }
    bool Close() { return m_fd.Close(); }

    bool RenameTo(const std::string& path) {
        m_renamed = rename(m_path.data(), path.c_str()) == 0;
        return m_renamed;
    }

  private:
    static int Make(std::vector<char>& path) {
        path.push_back('\0');
        return mkstemp(path.data());
    }

    std::vector<char> m_path;
    Descriptor m_fd;
    bool m_made;
    bool m_renamed = false;
};

bool WriteAll(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t written = write(fd, contents.data(), contents.size());
        if (written > 0) {
            contents.remove_prefix(static_cast<std::size_t>(written));
        } else if (written == 0 || errno != EINTR) {
            errno = written == 0 ? ENOSPC : errno; // a write that takes nothing would loop
            return false;
        }
    }
    return true;
}

// The rename itself reaches the disk only with the folder's own entry.
bool SyncFolder(const std::string& directory) {
    Descriptor folder(open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return folder.Get() >= 0 && fsync(folder.Get()) == 0;
}

bool Fail(const std::string& what, const std::string& path, std::string& error) {
    error = "cannot " + what + " " + path + ": " + std::strerror(errno);
    return false;
}

} // namespace

bool ReplaceFileAtomically(const std::string& directory, const std::string& name,
                           std::string_view contents, std::string& error) {
    const std::string path = directory + "/" + name;
    TemporaryFile temporary(directory + "/." + name + ".XXXXXX");
    if (!temporary.Made()) {
        return Fail("make a temporary file for", path, error);
    }
    if (fchmod(temporary.Fd(), kPublishedMode) != 0 || !WriteAll(temporary.Fd(), contents) ||
        fsync(temporary.Fd()) != 0 || !temporary.Close()) {
        return Fail("write", path, error);
    }
    if (!temporary.RenameTo(path)) {
        return Fail("rename a temporary file to", path, error);
    }
    if (!SyncFolder(directory)) {
        return Fail("flush the folder of", path, error);
    }
    return true;
}

PathParts SplitPath(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {".", path};
    }
    return {slash == 0 ? path.substr(0, 1) : path.substr(0, slash), path.substr(slash + 1)};
}
