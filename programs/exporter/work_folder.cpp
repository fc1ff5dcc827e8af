#include "work_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

std::string Parent() {
    for (const char* variable : {"RUNTIME_DIRECTORY", "TMPDIR"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] == '/') {
            return value;
        }
    }
    return "/tmp";
}

} // namespace

WorkFolder::WorkFolder() {
    std::string pattern = Parent() + "/tarrowin-exporter.XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) {
        m_error = "cannot make a folder " + pattern + ": " + std::strerror(errno);
        return;
    }
    m_path = pattern;
}

WorkFolder::~WorkFolder() {
    if (!m_path.empty()) {
        ::rmdir(m_path.c_str());
    }
}
